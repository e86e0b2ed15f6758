#include "monitor/monitor_loop.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <algorithm>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <regex>
#include <thread>

#include "monitor/availability.hpp"
#include "monitor/monitor_actions.hpp"
#include "monitor/monitor_state.hpp"
#include "monitor/watchlist_store.hpp"
#include "net/icmp.hpp"
#include "net/mac_address.hpp"
#include "support/dbus_session.hpp"
#include "support/descriptor_hog.hpp"
#include "support/netns.hpp"
#include "support/notification_service.hpp"
#include "support/runtime.hpp"
#include "support/wait.hpp"

namespace selvaro {
namespace {

using namespace std::chrono_literals;
using testing::NotificationService;
using testing::PrivateSessionBus;
using testing::TestNet;
using Clock = std::chrono::steady_clock;

constexpr auto kPatience = 15s;  // upper bound for anything the tests wait for

// Short pauses and limits so that a cycle takes milliseconds. An ICMP limit of
// 0 ms makes every echo yield nothing, as without the raw-socket privilege.
MonitorSettings fast() {
  return {.icmp_timeout_ms = 0, .tcp_timeout = 300ms, .pause = 30ms, .notify_limit = 5000ms};
}

MonitoredHost host(std::uint64_t id, std::string name, std::string ip, std::uint16_t port = 80) {
  MonitoredHost h;
  h.id = id;
  h.name = std::move(name);
  h.ip = std::move(ip);
  h.mac = "N/A";
  h.check.port = port;
  return h;
}

// "peer 198.18.0.2: offline (reason 1)", for a failure's message.
std::string states(const std::vector<MonitoredHost>& hosts) {
  std::string out;
  for (const MonitoredHost& h : hosts) {
    out += h.name + " " + h.ip + (h.is_online ? ": online" : ": offline");
    out += " (reason " + std::to_string(static_cast<int>(h.reason.code)) + ") ";
  }
  return out;
}

std::string body(std::string_view name, std::string_view ip) {
  return "Host " + std::string(name) + " (" + std::string(ip) + ") ist nicht erreichbar!";
}

// The private bus comes first: it sets the session address before the runtime
// starts its threads.
struct Monitor {
  explicit Monitor(std::optional<NotificationService::Options> service_options =
                       NotificationService::Options{}) {
    if (service_options) service.emplace(*service_options);
  }
  ~Monitor() {
    stop_monitoring(f.app);
    if (service) service->release();
  }

  std::vector<MonitoredHost> hosts() const { return f.app.hosts->copy(); }
  void set_hosts(std::vector<MonitoredHost> list) {
    f.app.hosts->set(std::move(list));
    f.app.next_host_id = 1000;
  }
  std::uint64_t cycles() const { return f.ctx->repaint_requests(); }
  bool wait_cycles(std::uint64_t n) {
    return testing::wait_until([&] { return cycles() >= n; }, kPatience);
  }
  std::uint64_t generation() const { return f.app.loop.generation(); }
  bool loop_alive() const { return f.app.loop.run_alive(); }
  bool wait_loop_end() {
    return testing::wait_until([&] { return !loop_alive(); }, kPatience);
  }
  std::size_t notifications() const { return service ? service->count() : 0; }
  std::vector<std::string> bodies() const {
    std::vector<std::string> out;
    for (const auto& n : service->received()) out.push_back(n.body);
    return out;
  }

  PrivateSessionBus bus;
  std::optional<NotificationService> service;
  // The watch list's file in the test's own configuration folder, as the
  // application keeps it.
  testing::TaskFixture<MonitorState> f{watchlist_path_from_env()};
};

TEST(MergeCycleResults, StoresStatesByIdentityOnly) {
  auto a = host(1, "a", "1"), b = host(2, "b", "2"), c = host(3, "c", "3");
  auto checked_a = a, checked_b = b;
  checked_a.is_online = true;
  checked_a.latency_ms = 12;
  checked_a.history.push(std::chrono::microseconds(12'345));
  checked_b.notified = true;
  checked_b.name = "renamed";  // never copied: the loop does not own these fields
  // Meanwhile b was deleted and c added.
  std::vector<MonitoredHost> current = {a, c};
  CycleOutcome({checked_a, checked_b}).merge_into(current);
  ASSERT_EQ(current.size(), 2u);
  EXPECT_EQ(current[0], checked_a);
  EXPECT_EQ(current[1], c);

  // A duplicate entry (same texts, own id) is matched by its own identity.
  auto twin = host(4, "a", "1");
  current = {a, twin};
  CycleOutcome({checked_a}).merge_into(current);
  EXPECT_TRUE(current[0].is_online);
  EXPECT_FALSE(current[1].is_online);

  // The part done under the list's lock, for a long list.
  std::vector<MonitoredHost> many;
  for (std::uint64_t i = 0; i < 1000; ++i) many.push_back(host(i + 1, "h", "x"));
  const CycleOutcome outcome(many);
  outcome.merge_into(many);  // bench/monitor_bench.cpp measures it
}

TEST(MonitorLoop, EmptyListCyclesWithoutPosting) {
  Monitor m;
  ASSERT_TRUE(m.bus.ok() && m.service->ok());
  EXPECT_TRUE(start_monitoring(m.f.app, *m.f.ctx, fast()));
  ASSERT_TRUE(m.wait_cycles(3));
  EXPECT_TRUE(m.hosts().empty());
  EXPECT_EQ(m.notifications(), 0u);
}

TEST(MonitorLoop, OneNotificationPerOutageWithTheExactTexts) {
  Monitor m;
  ASSERT_TRUE(m.bus.ok() && m.service->ok());
  // Texts that are no address: offline without any traffic.
  const std::string long_name(1000, 'x');
  m.set_hosts({host(1, "Drucker", " 10.0.0.5"), host(2, "web", "example.org"),
               host(3, "<b>fett</b> & Co", "fe80::1%lo"), host(4, long_name, "")});
  EXPECT_TRUE(start_monitoring(m.f.app, *m.f.ctx, fast()));
  ASSERT_TRUE(m.wait_cycles(4));
  const auto got = m.service->received();
  ASSERT_EQ(got.size(), 4u);
  const std::string expected[] = {body("Drucker", " 10.0.0.5"), body("web", "example.org"),
                                  body("<b>fett</b> & Co", "fe80::1%lo"), body(long_name, "")};
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].app_name, "Selvaro");
    EXPECT_EQ(got[i].summary, "Host Offline Warnung!");
    EXPECT_EQ(got[i].body, expected[i]) << "in list order";
    EXPECT_EQ(got[i].icon, "");
    EXPECT_EQ(got[i].expire_timeout, -1);
  }
  for (const auto& h : m.hosts()) {
    EXPECT_FALSE(h.is_online);
    EXPECT_FALSE(h.latency_ms);
    EXPECT_TRUE(h.notified);
  }
}

TEST(MonitorLoop, MarkupInANameIsEscapedForMarkupServers) {
  Monitor m(NotificationService::Options{.capabilities = {"body", "body-markup"}});
  ASSERT_TRUE(m.bus.ok() && m.service->ok());
  m.set_hosts({host(1, "<a href='x'>A&B</a>", "host.lan")});
  start_monitoring(m.f.app, *m.f.ctx, fast());
  ASSERT_TRUE(m.service->wait_for(1, kPatience));
  EXPECT_EQ(m.bodies()[0],
            "Host &lt;a href='x'&gt;A&amp;B&lt;/a&gt; (host.lan) ist nicht erreichbar!");
}

TEST(MonitorLoop, RecoveryAndANewOutageAlertAgain) {
  Monitor m;
  ASSERT_TRUE(m.bus.ok() && m.service->ok());
  auto listener = testing::listen_tcp_here("127.0.0.1");
  ASSERT_TRUE(listener.valid());
  const auto port = listener.port();
  m.set_hosts({host(1, "Loop", "127.0.0.1", port)});
  start_monitoring(m.f.app, *m.f.ctx, fast());
  const auto state = [&] { return m.hosts().at(0); };
  const auto online = [&] {
    listener.drain();
    return state().is_online;
  };

  ASSERT_TRUE(testing::wait_until(online, kPatience));
  EXPECT_TRUE(state().latency_ms.has_value());
  EXPECT_FALSE(state().notified);
  EXPECT_EQ(m.notifications(), 0u);

  listener = {};  // down: connections are refused
  ASSERT_TRUE(testing::wait_until([&] { return !state().is_online; }, kPatience));
  auto seen = m.cycles();
  ASSERT_TRUE(m.wait_cycles(seen + 3));
  EXPECT_EQ(m.notifications(), 1u) << "none while it stays down";
  EXPECT_FALSE(state().latency_ms);

  listener = testing::listen_tcp_here("127.0.0.1", port);
  ASSERT_TRUE(listener.valid());
  ASSERT_TRUE(testing::wait_until(online, kPatience));
  EXPECT_FALSE(state().notified) << "recovery ends the outage";
  ASSERT_TRUE(m.service->wait_for(2, kPatience));

  listener = {};
  ASSERT_TRUE(testing::wait_until([&] { return !state().is_online; }, kPatience));
  ASSERT_TRUE(m.service->wait_for(3, kPatience));
  seen = m.cycles();
  ASSERT_TRUE(m.wait_cycles(seen + 2));
  const auto got = m.service->received();
  ASSERT_EQ(got.size(), 3u) << "one offline and one recovery notice per outage";
  EXPECT_EQ(got[0].summary, "Host Offline Warnung!");
  EXPECT_EQ(got[1].summary, "Host wieder online");
  EXPECT_EQ(got[2].summary, "Host Offline Warnung!");
  EXPECT_EQ(got[0].body, body("Loop", "127.0.0.1"));
  EXPECT_TRUE(std::regex_match(
      got[1].body, std::regex(R"(Host Loop \(127\.0\.0\.1\) ist nach \d+ s wieder erreichbar)")))
      << got[1].body;
}

TEST(MonitorLoop, StopAndRestartDoNotAlertAHostStillDown) {
  Monitor m;
  ASSERT_TRUE(m.bus.ok() && m.service->ok());
  m.set_hosts({host(1, "weg", "no-such-host")});
  EXPECT_TRUE(start_monitoring(m.f.app, *m.f.ctx, fast()));
  ASSERT_TRUE(m.service->wait_for(1, kPatience));
  stop_monitoring(m.f.app);
  ASSERT_TRUE(m.wait_loop_end());
  const auto ended = m.cycles();

  EXPECT_TRUE(start_monitoring(m.f.app, *m.f.ctx, fast())) << "a new loop after the end";
  ASSERT_TRUE(m.wait_cycles(ended + 3));
  EXPECT_EQ(m.notifications(), 1u);
  EXPECT_TRUE(m.hosts().at(0).notified);
}

TEST(MonitorLoop, WithoutANotificationServiceTheLoopGoesOn) {
  Monitor m(std::nullopt);
  ASSERT_TRUE(m.bus.ok());
  m.set_hosts({host(1, "a", "a.lan"), host(2, "b", "b.lan")});
  const auto start = Clock::now();
  start_monitoring(m.f.app, *m.f.ctx, fast());
  ASSERT_TRUE(m.wait_cycles(3));
  const auto took = Clock::now() - start;
  for (const auto& h : m.hosts()) {
    EXPECT_TRUE(h.notified) << "marked all the same";
    EXPECT_FALSE(h.is_online);
  }
  // Two failed posts plus three 30 ms pauses; far below the 5 s call limit.
  EXPECT_LT(took, 4s);
}

TEST(MonitorLoop, StopDuringACycleCompletesItAndEndsAfterThePause) {
  Monitor m(NotificationService::Options{.hold_notify = true});
  ASSERT_TRUE(m.bus.ok() && m.service->ok());
  m.set_hosts({host(1, "a", "a.lan"), host(2, "b", "b.lan")});
  auto settings = fast();
  settings.pause = 600ms;
  start_monitoring(m.f.app, *m.f.ctx, settings);
  ASSERT_TRUE(m.service->wait_held(kPatience));  // the cycle is posting for "a"
  stop_monitoring(m.f.app);
  m.service->release();
  ASSERT_TRUE(m.wait_cycles(1));
  EXPECT_TRUE(m.loop_alive()) << "the pause follows the completed cycle";
  ASSERT_TRUE(m.wait_loop_end());
  EXPECT_EQ(m.cycles(), 1u);
  EXPECT_EQ(m.notifications(), 2u) << "the cycle still posts for the rest";
  for (const auto& h : m.hosts()) EXPECT_TRUE(h.notified) << "its results are stored";
}

TEST(MonitorLoop, StopDuringThePauseEndsWithoutAnotherCycle) {
  Monitor m;
  ASSERT_TRUE(m.bus.ok() && m.service->ok());
  m.set_hosts({host(1, "a", "a.lan")});
  auto settings = fast();
  settings.pause = 300ms;
  start_monitoring(m.f.app, *m.f.ctx, settings);
  ASSERT_TRUE(m.wait_cycles(1));
  stop_monitoring(m.f.app);
  ASSERT_TRUE(m.wait_loop_end());
  EXPECT_EQ(m.cycles(), 1u) << "no repaint after the pause";
  EXPECT_EQ(m.notifications(), 1u);
}

TEST(MonitorLoop, EditsDuringACycleAreKept) {
  Monitor m(NotificationService::Options{.hold_notify = true});
  ASSERT_TRUE(m.bus.ok() && m.service->ok());
  m.set_hosts({host(1, "a", "a.lan"), host(2, "b", "b.lan")});
  start_monitoring(m.f.app, *m.f.ctx, fast());
  ASSERT_TRUE(m.service->wait_held(kPatience));  // mid-cycle

  // The GUI deletes "b" and adds "c" meanwhile.
  m.f.app.hosts->with([](auto& list) { list.erase(list.begin() + 1); });
  m.f.app.name = "c";
  m.f.app.ip = "c.lan";
  ASSERT_TRUE(add_monitored_host(m.f.app, *m.f.ctx));
  m.service->release();

  ASSERT_TRUE(m.wait_cycles(1));
  auto list = m.hosts();
  ASSERT_EQ(list.size(), 2u) << "the deleted entry does not come back";
  EXPECT_EQ(list[0].name, "a");
  EXPECT_TRUE(list[0].notified);
  EXPECT_EQ(list[1].name, "c");
  EXPECT_FALSE(list[1].notified) << "the added entry is not in that cycle";

  ASSERT_TRUE(m.service->wait_for(3, kPatience));  // "c" is alerted in the next cycle
  ASSERT_TRUE(m.wait_cycles(3));
  EXPECT_EQ(m.bodies(),
            (std::vector<std::string>{body("a", "a.lan"), body("b", "b.lan"), body("c", "c.lan")}));
  EXPECT_EQ(m.hosts().size(), 2u);
}

TEST(MonitorLoop, EachCycleAppendsOneResultPerHost) {
  Monitor m;
  ASSERT_TRUE(m.bus.ok() && m.service->ok());
  auto listener = testing::listen_tcp_here("127.0.0.1");
  ASSERT_TRUE(listener.valid());
  m.set_hosts({host(1, "Loop", "127.0.0.1", listener.port()), host(2, "weg", "no-such-host")});
  start_monitoring(m.f.app, *m.f.ctx, fast());
  const auto loop_history = [&] { return m.hosts().at(0).history; };
  ASSERT_TRUE(testing::wait_until(
      [&] {
        listener.drain();
        return loop_history().size() >= 2;
      },
      kPatience));
  // The history keeps microseconds; the cell's figure is their whole milliseconds.
  const auto answered_host = m.hosts().at(0);
  const auto last_answer = answered_host.history[answered_host.history.size() - 1];
  ASSERT_TRUE(last_answer && answered_host.latency_ms);
  EXPECT_EQ(*answered_host.latency_ms,
            static_cast<Millis>(
                std::chrono::duration_cast<std::chrono::milliseconds>(*last_answer).count()));
  listener = {};  // down: connections are refused
  ASSERT_TRUE(testing::wait_until(
      [&] {
        const auto h = loop_history();
        return h.size() >= 2 && !h[h.size() - 1] && !h[h.size() - 2];
      },
      kPatience));
  stop_monitoring(m.f.app);
  ASSERT_TRUE(m.wait_loop_end());

  const auto cycles = m.cycles();
  ASSERT_LE(cycles, LatencyHistory::kCapacity) << "nothing dropped yet";
  const auto list = m.hosts();
  for (const auto& h : list) EXPECT_EQ(h.history.size(), cycles) << h.name;
  // Answers while the listener was up, then none, in the order of the cycles.
  const auto loop = list[0].history.entries();
  const auto answered =
      static_cast<std::size_t>(std::find(loop.begin(), loop.end(), std::nullopt) - loop.begin());
  EXPECT_GE(answered, 2u);
  EXPECT_GE(loop.size(), answered + 2);
  for (std::size_t i = 0; i < loop.size(); ++i) {
    if (i < answered) {
      EXPECT_LT(*loop[i], std::chrono::milliseconds(300)) << "within the connect limit";
    } else {
      EXPECT_FALSE(loop[i]) << i;
    }
  }
  for (const auto& e : list[1].history.entries()) EXPECT_FALSE(e) << "no address, no answer";
}

TEST(MonitorLoop, AHostAddedDuringACycleStartsWithoutHistory) {
  Monitor m(NotificationService::Options{.hold_notify = true});
  ASSERT_TRUE(m.bus.ok() && m.service->ok());
  m.set_hosts({host(1, "a", "a.lan")});
  start_monitoring(m.f.app, *m.f.ctx, fast());
  ASSERT_TRUE(m.service->wait_held(kPatience));  // mid-cycle
  m.f.app.name = "c";
  m.f.app.ip = "c.lan";
  ASSERT_TRUE(add_monitored_host(m.f.app, *m.f.ctx));
  stop_monitoring(m.f.app);  // the cycle completes, no other one follows
  m.service->release();
  ASSERT_TRUE(m.wait_loop_end());
  ASSERT_EQ(m.cycles(), 1u);
  const auto list = m.hosts();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].history.entries(), std::vector<LatencyHistory::Entry>{std::nullopt});
  EXPECT_TRUE(list[1].history.empty()) << "not in that cycle";
}

TEST(MonitorLoop, AStartWhileTheOldLoopFinishesKeepsOneLoop) {
  Monitor m(NotificationService::Options{.hold_notify = true});
  ASSERT_TRUE(m.bus.ok() && m.service->ok());
  m.set_hosts({host(1, "a", "a.lan")});
  ASSERT_TRUE(start_monitoring(m.f.app, *m.f.ctx, fast()));
  const auto word = m.generation();
  ASSERT_TRUE(m.service->wait_held(kPatience));  // in its cycle

  stop_monitoring(m.f.app);
  EXPECT_FALSE(start_monitoring(m.f.app, *m.f.ctx, fast())) << "the old loop carries on";
  m.service->release();
  ASSERT_TRUE(m.wait_cycles(4));
  EXPECT_EQ(m.generation(), word) << "the same loop";
  // A second loop would have copied the list before the first alert was
  // stored, and alerted again.
  EXPECT_EQ(m.notifications(), 1u);

  // The same during the pause.
  stop_monitoring(m.f.app);
  EXPECT_FALSE(start_monitoring(m.f.app, *m.f.ctx, fast()));
  const auto seen = m.cycles();
  ASSERT_TRUE(m.wait_cycles(seen + 2));
  EXPECT_EQ(m.generation(), word);

  stop_monitoring(m.f.app);
  ASSERT_TRUE(m.wait_loop_end());
  EXPECT_EQ(m.generation(), word + 1) << "one loop ended";
}

TEST(MonitorLoop, ManyStartsAndStopsNeverLeaveTwoLoops) {
  Monitor m;
  ASSERT_TRUE(m.bus.ok() && m.service->ok());
  m.set_hosts({host(1, "a", "a.lan")});
  auto settings = fast();
  settings.pause = 1ms;
  int spawned = 0;
  for (int i = 0; i < 300; ++i) {
    spawned += start_monitoring(m.f.app, *m.f.ctx, settings) ? 1 : 0;
    std::this_thread::sleep_for(std::chrono::microseconds(100 * (i % 7)));
    stop_monitoring(m.f.app);
    std::this_thread::sleep_for(std::chrono::microseconds(100 * (i % 5)));
  }
  ASSERT_TRUE(m.wait_loop_end());
  // Each loop that was spawned ended once: the word advanced twice per loop.
  EXPECT_FALSE(m.loop_alive());
  EXPECT_GE(m.generation(), 2u * static_cast<std::uint64_t>(spawned));
  EXPECT_EQ(m.notifications(), 1u);
  std::printf("[ figure ] 300 start/stop pairs spawned %d loops\n", spawned);
}

// Hosts that really answer or not.

// Over IPv6 too: a host without the TCP port is online by its echo alone.
// An IPv4 host written as IPv4-mapped IPv6 answers its echo over IPv4.
TEST(MonitorHosts, LoopbackAnswersIcmp) {
  if (!ping_icmp(asio::ip::make_address("127.0.0.1"), 1000)) {
    GTEST_SKIP() << "no raw-socket privilege";
  }
  Monitor m;
  ASSERT_TRUE(m.bus.ok() && m.service->ok());
  const auto closed = testing::listen_tcp_here("127.0.0.1").port();  // closed again: refused
  m.set_hosts({host(1, "lo", "127.0.0.1", closed), host(2, "lo6", "::1", closed),
               host(3, "mapped", "::ffff:127.0.0.1", closed)});
  MonitorSettings settings;  // the real limits
  settings.pause = 30ms;
  start_monitoring(m.f.app, *m.f.ctx, settings);
  // The first cycle that finds them all (a loaded machine may miss a limit).
  ASSERT_TRUE(testing::wait_until(
      [&] {
        const auto hosts = m.hosts();
        return std::all_of(hosts.begin(), hosts.end(),
                           [](const MonitoredHost& h) { return h.is_online; });
      },
      kPatience));
  for (const auto& h : m.hosts()) {
    ASSERT_TRUE(h.latency_ms) << h.ip;
    EXPECT_LT(*h.latency_ms, 800u);
  }
}

TEST(MonitorHosts, TcpDecidesWhenIcmpYieldsNothing) {
  Monitor m;
  ASSERT_TRUE(m.bus.ok() && m.service->ok());
  auto listener = testing::listen_tcp_here("127.0.0.1");
  ASSERT_TRUE(listener.valid());
  m.set_hosts(
      {host(1, "web", "127.0.0.1", listener.port()), host(2, "v6", "::1", listener.port())});
  auto listener6 = testing::listen_tcp_here("::1", listener.port());
  start_monitoring(m.f.app, *m.f.ctx, fast());
  ASSERT_TRUE(m.wait_cycles(1));
  const auto list = m.hosts();
  EXPECT_TRUE(list[0].is_online);
  ASSERT_TRUE(list[0].latency_ms);
  EXPECT_LT(*list[0].latency_ms, 300u);
  if (listener6.valid()) {
    EXPECT_TRUE(list[1].is_online) << "IPv6 is checked on the same port";
  }
}

// Turns off echo answers for the whole namespace, over both families.
bool ignore_icmp(TestNet& net) {
  bool ok = true;
  net.run_inside([&] {
    for (const char* path :
         {"/proc/sys/net/ipv4/icmp_echo_ignore_all", "/proc/sys/net/ipv6/icmp/echo_ignore_all"}) {
      std::ofstream(path) << "1\n";
      std::ifstream in(path);
      int value = 0;
      ok = ok && static_cast<bool>(in >> value) && value == 1;
    }
  });
  return ok;
}

TEST(MonitorHosts, TestNetworkHostsWithTheRealLimits) {
  std::string why;
  const auto net = TestNet::create(why);
  if (!net) GTEST_SKIP() << why;
  Monitor m;
  ASSERT_TRUE(m.bus.ok() && m.service->ok());
  ASSERT_TRUE(ignore_icmp(*net));
  auto web = net->listen_tcp(net->peer_v4(), 80);
  ASSERT_TRUE(web.valid()) << "port 80 in the test namespace";
  m.set_hosts({host(1, "web", net->peer_v4()), host(2, "refused", net->peer_v6()),
               host(3, "silent", net->silent_v4())});
  MonitorSettings settings;  // 800 ms ICMP, port 80 within 500 ms
  settings.pause = 30ms;
  const auto start = Clock::now();
  start_monitoring(m.f.app, *m.f.ctx, settings);
  ASSERT_TRUE(m.wait_cycles(1));
  const auto cycle = Clock::now() - start;
  const auto list = m.hosts();
  EXPECT_TRUE(list[0].is_online) << "no echo, but port 80 answers";
  ASSERT_TRUE(list[0].latency_ms);
  EXPECT_LT(*list[0].latency_ms, 500u);
  EXPECT_FALSE(list[1].is_online) << "refused";
  EXPECT_FALSE(list[2].is_online) << "no answer at all";
  EXPECT_FALSE(list[2].latency_ms);
  EXPECT_EQ(m.bodies(), (std::vector<std::string>{body("refused", net->peer_v6()),
                                                  body("silent", net->silent_v4())}));
  // The silent host costs both limits; nothing costs more.
  EXPECT_GE(cycle, 1300ms);
  stop_monitoring(m.f.app);
  ASSERT_TRUE(m.wait_loop_end());
  web.drain();
}

// With the link down the kernel drops the subnet's connected route, and the
// subnet would fall back to the default route off this machine. A low-priority
// unreachable route keeps that traffic here.
TEST(MonitorHosts, LinkDownAndUpAgain) {
  if (!ping_icmp(asio::ip::make_address("127.0.0.1"), 1000)) {
    GTEST_SKIP() << "no raw-socket privilege";
  }
  std::string why;
  const auto net = TestNet::create(why);
  if (!net) GTEST_SKIP() << why;
  ASSERT_TRUE(net->set_link_up(false));
  ASSERT_NE(testing::run_command({"ip", "route", "get", net->peer_v4()}), 0)
      << "the test network's fence keeps the peer unroutable while the link is down";
  ASSERT_TRUE(net->set_link_up(true));

  Monitor m;
  ASSERT_TRUE(m.bus.ok() && m.service->ok());
  m.set_hosts({host(1, "peer", net->peer_v4())});
  auto settings = fast();
  settings.icmp_timeout_ms = 300;  // the peer answers echo requests
  start_monitoring(m.f.app, *m.f.ctx, settings);
  const auto state = [&] { return m.hosts().at(0); };

  ASSERT_TRUE(testing::wait_until([&] { return state().is_online; }, kPatience));
  ASSERT_TRUE(net->set_link_up(false));
  ASSERT_TRUE(testing::wait_until([&] { return !state().is_online; }, kPatience));
  ASSERT_TRUE(m.service->wait_for(1, kPatience));
  ASSERT_TRUE(net->set_link_up(true));
  ASSERT_TRUE(testing::wait_until([&] { return state().is_online; }, kPatience));
  EXPECT_FALSE(state().notified);
  ASSERT_TRUE(net->set_link_up(false));
  ASSERT_TRUE(testing::wait_until([&] { return !state().is_online; }, kPatience));
  ASSERT_TRUE(m.service->wait_for(3, kPatience));
  const auto seen = m.cycles();
  ASSERT_TRUE(m.wait_cycles(seen + 2));
  std::string history;  // the loop's own record, to tell what an extra alert followed
  for (const auto& entry : state().history.entries())
    history += entry ? std::to_string(entry->count()) + "us " : std::string("- ");
  const auto bodies = m.bodies();
  ASSERT_EQ(bodies.size(), 3u) << history;
  EXPECT_EQ(bodies[0], body("peer", net->peer_v4()));
  EXPECT_NE(bodies[1].find("wieder erreichbar"), std::string::npos) << bodies[1];
  EXPECT_EQ(bodies[2], body("peer", net->peer_v4())) << history;
}

// Cycles driven step by step against a loopback port: '+' the port accepts,
// '-' it refuses, '|' the loop is stopped and started again (unknown time).
// After each cycle the notices so far, as digits.
struct ScriptCase {
  std::uint32_t retries;
  std::string steps;
  std::string notices;
  std::uint64_t answered;  // counted checks at the end
  std::uint64_t checked;
};

TEST(MonitorLoop, ScriptedOutagesRetriesAndAvailability) {
  const ScriptCase cases[] = {
      {1, "+--+-+", "011234", 3, 6},  // offline at once, back: a recovery notice each time
      {3, "+-+--+", "000000", 3, 6},  // one or two lost cycles: no notice, none to recover
      {3, "+---+", "00012", 2, 5},    // the third failed cycle alerts
      {1, "++|-|+", "0012", 3, 4},    // the stops count neither way
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.steps + " retries " + std::to_string(c.retries));
    Monitor m;
    ASSERT_TRUE(m.bus.ok() && m.service->ok());
    auto listener = testing::listen_tcp_here("127.0.0.1");
    ASSERT_TRUE(listener.valid());
    const auto port = listener.port();
    m.set_hosts({host(1, "Loop", "127.0.0.1", port)});
    m.f.app.retries->store(c.retries);
    auto settings = fast();
    settings.pause = 150ms;  // room to change the port between two cycles
    bool running = false;
    std::uint64_t cycles = 0;
    std::string notices;
    for (const char step : c.steps) {
      if (step == '|') {
        stop_monitoring(m.f.app);
        ASSERT_TRUE(m.wait_loop_end());
        running = false;
        continue;
      }
      if (step == '+' && !listener.valid()) listener = testing::listen_tcp_here("127.0.0.1", port);
      if (step == '-') listener = {};
      if (!running) running = start_monitoring(m.f.app, *m.f.ctx, settings);
      ASSERT_TRUE(m.wait_cycles(++cycles));
      if (listener.valid()) listener.drain();
      const auto h = m.hosts().at(0);
      if (step == '-' && c.retries > 1 && h.failures < c.retries) {
        EXPECT_EQ(h.is_online, cycles > 1) << "a lost cycle below the retries changes nothing";
      }
      notices += std::to_string(m.notifications());
    }
    EXPECT_EQ(notices, c.notices);
    const auto h = m.hosts().at(0);
    EXPECT_EQ(h.counts.answered, c.answered);
    EXPECT_EQ(h.counts.checked, c.checked);
    const double share = static_cast<double>(c.answered) / static_cast<double>(c.checked);
    EXPECT_DOUBLE_EQ(*h.counts.overall(), share);
    EXPECT_DOUBLE_EQ(*h.counts.last_day(h.counts.since_ms), share);
    EXPECT_DOUBLE_EQ(*loss_share(h.history), 1.0 - share);
  }
}

TEST(MonitorHosts, EachHostIsCheckedOnItsOwnPort) {
  Monitor m;
  ASSERT_TRUE(m.bus.ok() && m.service->ok());
  auto listener = testing::listen_tcp_here("127.0.0.1");
  ASSERT_TRUE(listener.valid());
  const auto closed = testing::listen_tcp_here("127.0.0.1").port();  // closed again: refused
  m.set_hosts({host(1, "offen", "127.0.0.1", listener.port()), host(2, "zu", "127.0.0.1", closed)});
  start_monitoring(m.f.app, *m.f.ctx, fast());
  ASSERT_TRUE(m.wait_cycles(1));
  const auto list = m.hosts();
  EXPECT_TRUE(list[0].is_online);
  EXPECT_FALSE(list[1].is_online);
  EXPECT_EQ(m.bodies(), std::vector<std::string>{body("zu", "127.0.0.1")});
}

// A host added without a hardware address gets the one its answer made the
// kernel learn (read from the neighbour entry, nothing sent for it), and the
// list is marked for saving; a host behind no neighbour entry keeps "N/A".
TEST(MonitorHosts, TheLoopLearnsTheHardwareAddressOfAnOnLinkHost) {
  std::string why;
  const auto net = TestNet::create(why);
  if (!net) GTEST_SKIP() << why;
  ASSERT_EQ(testing::run_command({"ip", "neigh", "flush", "dev", net->host_if()}), 0);
  Monitor m(std::nullopt);
  ASSERT_TRUE(m.bus.ok());
  const auto listener = net->listen_tcp(net->peer_v4());
  const auto local = testing::listen_tcp_here("127.0.0.1");
  ASSERT_TRUE(listener.valid() && local.valid());
  m.set_hosts(
      {host(1, "peer", net->peer_v4(), listener.port()), host(2, "lo", "127.0.0.1", local.port())});
  EXPECT_FALSE(m.f.app.addresses_learned->load());
  start_monitoring(m.f.app, *m.f.ctx, fast());
  // A loaded machine may miss the short check limit once.
  ASSERT_TRUE(testing::wait_until(
      [&] {
        const auto now = m.hosts();
        return now[0].is_online && now[1].is_online;
      },
      kPatience))
      << states(m.hosts()) << " after " << m.cycles() << " cycles";
  const auto list = m.hosts();
  EXPECT_EQ(list[0].mac, net->peer_mac());
  EXPECT_EQ(list[1].mac, "N/A") << "loopback's all-zero address names no device";
  EXPECT_TRUE(m.f.app.addresses_learned->load());
}

// With the real limits, 50 hosts that never answer and a live one: the cycle
// costs a few silent hosts' limits, not fifty.
TEST(MonitorHosts, FiftySilentHostsInOneCycle) {
  std::string why;
  const auto net = TestNet::create(why);
  if (!net) GTEST_SKIP() << why;
  Monitor m(std::nullopt);  // the alerts go nowhere
  ASSERT_TRUE(m.bus.ok());
  std::vector<MonitoredHost> list{host(1, "peer", net->peer_v4())};
  for (int k = 0; k < 50; ++k)
    list.push_back(host(static_cast<std::uint64_t>(k) + 2, "still", net->v4(10 + k)));
  m.set_hosts(list);
  MonitorSettings settings;  // 800 ms ICMP, 500 ms TCP
  settings.pause = 30ms;
  const auto start = Clock::now();
  start_monitoring(m.f.app, *m.f.ctx, settings);
  ASSERT_TRUE(m.wait_cycles(1));
  const auto cycle = Clock::now() - start;
  const auto checked = m.hosts();
  for (std::size_t i = 1; i < checked.size(); ++i) EXPECT_FALSE(checked[i].is_online) << i;
  // One after another they would take over a minute. The time itself is the
  // benchmark's to measure (a sanitizer or a busy machine slows it down).
  EXPECT_LT(cycle, 15s);
  std::printf(
      "[ figure ] one cycle over 50 silent hosts: %lld ms\n",
      static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(cycle).count()));
}

// Something else in the program (a scan beside the monitor) holds every
// descriptor: the checks that cannot be made are no lost checks. The host
// that answered before stays online, no outage begins and nothing is
// counted; once descriptors are free it is checked as ever. In a child of the
// test: the descriptor limit belongs to the whole process.
TEST(MonitorLoop, ACheckWithoutAFreeDescriptorIsNoLostCheck) {
  if (testing::kFullTableUnderSanitizers) GTEST_SKIP() << testing::kFullTableSkipReason;
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto watch = [] {
    const auto listener = testing::listen_tcp_here("127.0.0.1");
    testing::ChildChecks check;
    auto runtime = testing::make_runtime();
    const auto ctx = std::make_shared<TaskContext>(*runtime);
    const RunGuard loop{RunGuard::Policy::OneAtATime};
    auto hosts = make_shared_value<std::vector<MonitoredHost>>();
    MonitoredHost web = host(1, "web", "127.0.0.1", listener.port());
    web.is_online = true;  // it answered before
    hosts->set({web});
    const auto cycles = [&](std::uint64_t n) {
      return testing::wait_until([&] { return ctx->repaint_requests() >= n; }, kPatience);
    };
    // The runtime's reactor (epoll, timer and wake-up descriptors) is made
    // on first use; in the program it stands long before the table fills.
    const asio::steady_timer reactor_made(runtime->io());
    {
      testing::DescriptorHog hog(512);
      check(hog.full(), "the table is full");
      start_monitor_loop(loop, hosts, *ctx, fast());  // one failed check is an outage
      check(cycles(3), "three cycles");
      const MonitoredHost during = hosts->copy()[0];
      check(during.is_online && !during.notified, "no outage");
      check(during.failures == 0 && !during.down_since_ms, "no lost check");
      check(during.history.empty(), "nothing counted");
    }
    const std::uint64_t seen = ctx->repaint_requests();
    check(cycles(seen + 2), "two more cycles");
    const MonitoredHost after = hosts->copy()[0];
    check(after.is_online && after.latency_ms && !after.history.empty(), "checked as ever");
    loop.cancel();
    check(testing::wait_until([&] { return !loop.run_alive(); }, kPatience), "the loop ends");
    runtime->shutdown();
    check.exit();
  };
  EXPECT_EXIT(watch(), ::testing::ExitedWithCode(0), "");
}

// A host added from the window gets its hardware address from a task on the
// runtime, not from the window's thread: with the runtime's only worker
// busy, the add returns with the address unknown; it comes once the worker
// is free. An on-link host's address comes only from an entry the kernel
// confirmed lately: a stale one names a device that may have left.
TEST(MonitorHosts, AnAddedHostsAddressIsLookedUpOffTheWindowsThread) {
  std::string why;
  const auto net = TestNet::create(why);
  if (!net) GTEST_SKIP() << why;
  const auto entry = [&](const std::string& ip, const std::string& mac, const char* state) {
    return testing::run_command(
        {"ip", "neigh", "replace", ip, "lladdr", mac, "dev", net->host_if(), "nud", state});
  };
  ASSERT_EQ(entry(net->peer_v4(), net->peer_mac(), "reachable"), 0);  // confirmed now
  ASSERT_EQ(entry(net->v4(50), "02:00:00:00:00:50", "stale"), 0);     // from days ago
  struct Case {
    std::string ip;
    std::string mac;
  };
  const Case cases[] = {
      {"127.0.0.1", get_mac_address(asio::ip::make_address("127.0.0.1"))},
      {net->peer_v4(), net->peer_mac()},
      {net->v4(50), kNoMacAddress},
  };
  for (const auto& c : cases) {
    std::string error;
    const auto runtime = Runtime::create(error, 1);
    ASSERT_TRUE(runtime) << error;
    const auto ctx = std::make_shared<TaskContext>(*runtime);
    MonitorState app;
    std::promise<void> gate;
    asio::post(runtime->executor(), [free = gate.get_future().share()] { free.wait(); });
    app.ip = c.ip;
    ASSERT_TRUE(add_monitored_host(app, *ctx));
    EXPECT_EQ(app.hosts->copy().at(0).mac, kNoMacAddress) << c.ip << ": not looked up yet";
    gate.set_value();
    EXPECT_TRUE(testing::wait_until([&] { return ctx->repaint_requests() > 0; }, kPatience));
    EXPECT_EQ(app.hosts->copy().at(0).mac, c.mac) << c.ip;
    EXPECT_EQ(app.addresses_learned->load(), c.mac != kNoMacAddress) << c.ip;
    runtime->shutdown();
  }
}

// A host kept with the address of the device that had its address before:
// once it answers and the kernel confirms its entry, the confirmed address
// replaces the kept one, which the row's tooltip names.
TEST(MonitorHosts, AConfirmedAddressReplacesAnOldOne) {
  std::string why;
  const auto net = TestNet::create(why);
  if (!net) GTEST_SKIP() << why;
  ASSERT_EQ(testing::run_command({"ip", "neigh", "flush", "dev", net->host_if()}), 0);
  Monitor m(std::nullopt);
  ASSERT_TRUE(m.bus.ok());
  const auto listener = net->listen_tcp(net->peer_v4());
  ASSERT_TRUE(listener.valid());
  auto kept = host(1, "peer", net->peer_v4(), listener.port());
  kept.mac = "02:00:00:00:00:77";
  m.set_hosts({kept});
  start_monitoring(m.f.app, *m.f.ctx, fast());
  ASSERT_TRUE(testing::wait_until([&] { return m.hosts().at(0).is_online; }, kPatience))
      << states(m.hosts()) << " after " << m.cycles() << " cycles";
  const auto h = m.hosts().at(0);
  EXPECT_EQ(h.mac, net->peer_mac());
  EXPECT_EQ(h.replaced_mac, "02:00:00:00:00:77");
  EXPECT_TRUE(m.f.app.addresses_learned->load());
}

}  // namespace
}  // namespace selvaro

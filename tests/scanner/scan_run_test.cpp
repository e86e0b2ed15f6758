#include "scanner/scan_run.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "core/unique_fd.hpp"
#include "net/icmp.hpp"
#include "net/targets.hpp"
#include "scanner/finding_texts.hpp"
#include "support/descriptor_hog.hpp"
#include "support/isolated_resolver.hpp"
#include "support/memory_history.hpp"
#include "support/netns.hpp"
#include "support/scan_fixture.hpp"

namespace selvaro {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;
using testing::ScanFixture;
using testing::TcpListener;

constexpr const char* kLoopbackMac = "00:00:00:00:00:00";
constexpr auto kRemote = std::nullopt;  // no hardware address known
const HostName kLookupOff{std::nullopt, NameLookup::Off};
const HostName kNoNameFound{std::nullopt, NameLookup::On};
HostName named(std::string name) {
  return {std::move(name), NameLookup::On};
}

ScanResult tcp(std::string ip, std::optional<std::string> mac, HostName host, std::uint16_t port) {
  return {std::move(ip),
          std::move(mac),
          std::move(host.name),
          host.lookup,
          port,
          FindingKind::OpenPort,
          0};
}
ScanResult pong(std::string ip, std::optional<std::string> mac, HostName host) {
  return {
      std::move(ip), std::move(mac), std::move(host.name), host.lookup, 0, FindingKind::Echo, 0};
}

// A port on which nothing listens on `address` (a listener opened and closed).
std::uint16_t closed_port(const std::string& address) {
  return testing::listen_tcp_here(address).port();
}

// A target whose fault shows without a lookup starts no run: the last
// findings stay, and the state says why.
TEST(ScanRun, AnUnusableTargetStartsNoRunAndSaysWhy) {
  for (const char* target : {"", "   ", "10.0.0.0/7", "0.0.0.0-255.255.255.255"}) {
    // Checked before the run: these targets must never expand to a probe.
    ASSERT_TRUE(parse_targets(target).empty()) << target;
    ScanFixture f;
    f.app.results->set({tcp("127.0.0.5", kRemote, kNoNameFound, 1)});
    f.start(target, "22, 80", {StepId::Echo, StepId::ReverseLookup});
    EXPECT_FALSE(f.app.run.running()) << target;
    EXPECT_EQ(f.app.target_problem, *target_problem_without_lookup(target));
    EXPECT_EQ(f.results().size(), 1u) << "the last findings stay";
    std::this_thread::sleep_for(milliseconds(50));
    EXPECT_EQ(f.ctx->repaint_requests(), 0u) << target;
  }
}

// A name the resolver cannot answer: the run ends at once with the
// resolver's own reason, and nothing is compared or kept.
TEST(ScanRun, ANameTheResolverCannotAnswerEndsWithItsReason) {
  if (!testing::resolver_isolated()) GTEST_SKIP() << "name lookups are not isolated (not root)";
  ScanFixture f;
  const auto history = std::make_shared<testing::MemoryHistory>();
  f.app.history = history;
  f.start("no-such-host.invalid", "22", {});
  ASSERT_TRUE(f.wait_idle(milliseconds(10000)));
  const auto end = f.app.report->copy().end;
  ASSERT_TRUE(end);
  EXPECT_TRUE(end->target_problem.starts_with("Kein gültiges Ziel: \"no-such-host.invalid\" — "))
      << end->target_problem;
  EXPECT_FALSE(end->changes);
  EXPECT_TRUE(f.results().empty());
  EXPECT_TRUE(history->kept.empty());
  EXPECT_TRUE(f.app.target_problem.empty()) << "only a start's own check fills that";
}

TEST(ScanRun, StartMarksTheRunAndEmptiesTheListAtOnce) {
  ScanFixture f;
  f.app.results->set({tcp("127.0.0.5", kRemote, kNoNameFound, 1)});
  const auto before = f.app.run.generation();
  // The runs' thread is held until the checks are done: the run cannot end
  // (it has nothing to do) before they look.
  std::promise<void> release;
  asio::post(f.runtime->serial_executor(), [held = release.get_future().share()] { held.wait(); });
  f.start("127.0.0.1", "x", {});
  // Synchronously, before the run did anything.
  EXPECT_TRUE(f.app.run.running());
  EXPECT_TRUE(f.results().empty());
  EXPECT_EQ(f.app.run.generation(), before + 1);
  release.set_value();
  ASSERT_TRUE(f.wait_idle());
  // No valid port and ICMP off: the run ends without findings.
  EXPECT_TRUE(f.results().empty());
  std::this_thread::sleep_for(milliseconds(20));
  EXPECT_EQ(f.ctx->repaint_requests(), 1u);
}

TEST(ScanRun, LoopbackFindingsExactly) {
  if (!testing::resolver_isolated()) GTEST_SKIP() << "name lookups are not isolated (not root)";
  const bool icmp = testing::have_raw_sockets();
  const auto a = testing::listen_tcp_here("127.0.0.1");
  const auto b = testing::listen_tcp_here("127.0.0.1");
  const auto closed = closed_port("127.0.0.1");
  ASSERT_TRUE(a.valid() && b.valid());
  ScanFixture f;
  const std::string ports = std::to_string(a.port()) + ", 0, " + std::to_string(closed) + ",  " +
                            std::to_string(b.port()) + ",x," + std::to_string(a.port());
  f.start(" 127.0.0.1 ", ports,
          icmp ? StepSet{StepId::Echo, StepId::ReverseLookup} : StepSet{StepId::ReverseLookup});
  ASSERT_TRUE(f.wait_idle());

  std::vector<ScanResult> expected;
  if (icmp) expected.push_back(pong("127.0.0.1", kLoopbackMac, named("localhost")));
  for (const auto port : {a.port(), b.port(), a.port()}) {
    expected.push_back(tcp("127.0.0.1", kLoopbackMac, named("localhost"), port));
  }
  const auto found = f.results();
  EXPECT_EQ(testing::without_latency(found), expected);
  for (const auto& r : found) EXPECT_LT(r.latency_ms, 250u);
  EXPECT_EQ(f.ctx->repaint_requests(), expected.size() + 1) << "one per finding, one at the end";
}

TEST(ScanRun, HostnameTexts) {
  if (!testing::resolver_isolated()) GTEST_SKIP() << "name lookups are not isolated (not root)";
  const auto on_1 = testing::listen_tcp_here("127.0.0.1");
  const auto on_2 = testing::listen_tcp_here("127.0.0.2", on_1.port());
  const auto on_9 = testing::listen_tcp_here("127.0.0.9", on_1.port());
  ASSERT_TRUE(on_1.valid() && on_2.valid() && on_9.valid());
  const auto port = std::to_string(on_1.port());
  struct Case {
    std::string target;
    bool rdns;
    std::vector<ScanResult> expected;
  };
  const Case cases[] = {
      {"127.0.0.1", false, {tcp("127.0.0.1", kLoopbackMac, kLookupOff, on_1.port())}},
      {"127.0.0.2", true, {tcp("127.0.0.2", kRemote, kNoNameFound, on_1.port())}},  // no name known
      {"127.0.0.9", true, {tcp("127.0.0.9", kRemote, named("selvaro-host.test"), on_1.port())}},
      {"selvaro-host.test",
       true,
       {tcp("127.0.0.9", kRemote, named("selvaro-host.test"), on_1.port())}},
  };
  for (const auto& c : cases) {
    ScanFixture f;
    f.start(c.target, port, c.rdns ? StepSet{StepId::ReverseLookup} : StepSet{});
    ASSERT_TRUE(f.wait_idle());
    EXPECT_EQ(testing::without_latency(f.results()), c.expected) << c.target;
  }
}

TEST(ScanRun, EmptyPortListStillLooksUpAndPings) {
  if (!testing::have_raw_sockets()) GTEST_SKIP() << "no raw-socket privilege";
  ScanFixture f;
  f.start("127.0.0.1", "22 80", {StepId::Echo});
  ASSERT_TRUE(f.wait_idle());
  EXPECT_EQ(testing::without_latency(f.results()),
            std::vector<ScanResult>{pong("127.0.0.1", kLoopbackMac, kLookupOff)});
}

// Several hosts: each host's findings in order, ICMP first; nothing for
// refused or silent ports; the silent host's probes end at their deadlines.
TEST(ScanRun, TestNetHostsExactly) {
  std::string why;
  const auto net = testing::TestNet::create(why);
  if (!net) GTEST_SKIP() << why;
  const bool icmp = testing::have_raw_sockets();
  ASSERT_TRUE(net->add_peer_address(net->v4(4)));
  const auto open = net->listen_tcp("0.0.0.0");
  const auto open6 = net->listen_tcp("::", open.port() ^ 1);  // IPv6 only: v6 socket on "::"
  ASSERT_TRUE(open.valid());
  std::uint16_t refused = 0;
  net->run_inside([&] { refused = closed_port("0.0.0.0"); });
  ASSERT_NE(refused, open.port());

  ScanFixture f;
  const std::string ports = std::to_string(refused) + "," + std::to_string(open.port());
  const auto start = Clock::now();
  f.start(net->v4(2) + " - " + net->v4(4), ports, testing::echo_if(icmp));
  ASSERT_TRUE(f.wait_idle());
  const auto took = Clock::now() - start;

  const auto found = f.results();
  for (const int k : {2, 4}) {
    std::vector<ScanResult> expected;
    if (icmp) expected.push_back(pong(net->v4(k), net->peer_mac(), kLookupOff));
    expected.push_back(tcp(net->v4(k), net->peer_mac(), kLookupOff, open.port()));
    EXPECT_EQ(testing::without_latency(testing::of_ip(found, net->v4(k))), expected) << k;
  }
  EXPECT_EQ(found.size(), icmp ? 4u : 2u) << "nothing for the silent host " << net->v4(3);
  // The silent host waits out its ICMP and connect deadlines, side by side.
  const auto silent_ms = icmp ? 300 : 250;
  EXPECT_GE(took, milliseconds(silent_ms));
  EXPECT_LT(took, milliseconds(silent_ms + 2000)) << "every wait is bounded";
}

TEST(ScanRun, OwnInterfaceAndIpv6) {
  std::string why;
  const auto net = testing::TestNet::create(why);
  if (!net) GTEST_SKIP() << why;
  const bool icmp = testing::have_raw_sockets();
  const auto open6 = net->listen_tcp(net->peer_v6());
  ASSERT_TRUE(open6.valid());

  ScanFixture f;
  f.start(net->host_v4(), "", testing::echo_if(icmp));
  ASSERT_TRUE(f.wait_idle());
  if (icmp) {
    EXPECT_EQ(testing::without_latency(f.results()),
              std::vector<ScanResult>{pong(net->host_v4(), net->host_mac(), kLookupOff)});
  }

  // IPv6 answers echo too; the text is the canonical form.
  f.start(net->peer_v6() + "/127", std::to_string(open6.port()), {StepId::Echo});
  ASSERT_TRUE(f.wait_idle());
  std::vector<ScanResult> expected;
  if (icmp) expected.push_back(pong(net->peer_v6(), net->peer_mac(), kLookupOff));
  expected.push_back(tcp(net->peer_v6(), net->peer_mac(), kLookupOff, open6.port()));
  EXPECT_EQ(testing::without_latency(f.results()), expected);
}

// An IPv4 host written as IPv4-mapped IPv6 is probed over IPv4, echo
// included, and is the host its IPv4 address names; the findings keep the
// address as the target gave it.
TEST(ScanRun, MappedAddressIsProbedAsIpv4) {
  const bool icmp = testing::have_raw_sockets();
  const auto open = testing::listen_tcp_here("127.0.0.1");
  ASSERT_TRUE(open.valid());
  ScanFixture f;
  f.start("::ffff:127.0.0.1", std::to_string(open.port()), testing::echo_if(icmp));
  ASSERT_TRUE(f.wait_idle());
  std::vector<ScanResult> expected;
  if (icmp) expected.push_back(pong("::ffff:127.0.0.1", kLoopbackMac, kLookupOff));
  expected.push_back(tcp("::ffff:127.0.0.1", kLoopbackMac, kLookupOff, open.port()));
  EXPECT_EQ(testing::without_latency(f.results()), expected);
}

// A run keeps at most its findings limit: the finding that fills the list
// ends the run as if it were done, and the progress says why. A run below
// the limit keeps every finding.
TEST(ScanRun, FindingsLimitEndsTheRun) {
  const auto open = testing::listen_tcp_here("0.0.0.0");  // every 127.x address
  ASSERT_TRUE(open.valid());
  const auto port = std::to_string(open.port());
  struct Case {
    std::string target;
    std::uint64_t limit;
    std::size_t findings;
    bool reached;
  };
  const Case cases[] = {
      {"127.0.4.1-127.0.4.200", 40, 40, true},
      {"127.0.5.1-127.0.5.50", 50, 50, true},
      {"127.0.6.1-127.0.6.50", 51, 50, false},
  };
  for (const auto& c : cases) {
    ScanFixture f;
    f.app.findings_limit = c.limit;
    f.start(c.target, port, {});
    ASSERT_TRUE(f.wait_idle()) << c.target;
    EXPECT_EQ(f.results().size(), c.findings) << c.target;
    EXPECT_EQ(f.app.progress->copy().findings_limit_reached, c.reached) << c.target;
    std::this_thread::sleep_for(milliseconds(300));
    EXPECT_EQ(f.results().size(), c.findings) << "nothing after the end: " << c.target;
    EXPECT_EQ(f.ctx->repaint_requests(), c.findings + 1) << "one per finding, one at the end";
  }
}

// Counts TCP connection attempts under way (SYN sent) in this namespace
// whose remote end passes `match` (its /proc/net/tcp form, "0112A8C6:0016").
template <class Match>
int connects_under_way_if(Match match) {
  int count = 0;
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state;
      fields >> slot >> local >> remote >> state;
      if (state == "02" && match(remote)) ++count;
    }
  }
  return count;
}

// Attempts under way to any address of the test network's /24 (IPv4), to
// `port` only when given.
int connects_under_way_to(const testing::TestNet& net, std::optional<std::uint16_t> port = {}) {
  // The kernel prints an address as its 32-bit word in this machine's byte
  // order: 198.18.5.3 is "030512C6" here; the /24 is the last six digits.
  in_addr network{};
  ::inet_pton(AF_INET, net.v4(0).c_str(), &network);
  char word[9];
  std::snprintf(word, sizeof word, "%08X", network.s_addr);
  const std::string subnet = std::string(word).substr(2);
  char port_suffix[8] = "";
  if (port) std::snprintf(port_suffix, sizeof port_suffix, ":%04X", *port);
  return connects_under_way_if([&](const std::string& remote) {
    return remote.substr(2, 6) == subnet && remote.ends_with(port_suffix);
  });
}

// The highest count of attempts under way to the test network while the run
// lasts (sampled; bounded by `limit`).
int peak_while_running(const ScanFixture& f, const testing::TestNet& net,
                       milliseconds limit = milliseconds(20000)) {
  int peak = 0;
  const auto end = Clock::now() + limit;
  while (f.app.run.running() && Clock::now() < end) {
    // A read is no snapshot (see HundredHostsAtOnceAndCancel): sockets that
    // replace closed ones while it runs are counted too. Two reads in a row
    // both inflated would need replacements during both.
    const int first = connects_under_way_to(net);
    peak = std::max(peak, std::min(first, connects_under_way_to(net)));
    std::this_thread::sleep_for(milliseconds(2));
  }
  return peak;
}

std::string port_list(int first, int last) {
  std::string list;
  for (int p = first; p <= last; ++p) list += std::to_string(p) + ",";
  return list;
}

// 150 silent addresses: exactly 100 probe at once; after a cancel the busy
// hosts wait out their attempts under way and stop, the waiting ones never
// start.
TEST(ScanRun, HundredHostsAtOnceAndCancel) {
  std::string why;
  const auto net = testing::TestNet::create(why);
  if (!net) GTEST_SKIP() << why;
  const std::uint16_t port = 9;
  ASSERT_EQ(connects_under_way_to(*net, port), 0);

  ScanFixture f;
  f.start(net->v4(10) + "-" + net->v4(159), "9", {});
  int peak = 0;
  const auto limit = Clock::now() + milliseconds(600);
  while (Clock::now() < limit) {
    const int first = connects_under_way_to(*net, port);
    peak = std::max(peak, std::min(first, connects_under_way_to(*net, port)));
    std::this_thread::sleep_for(milliseconds(3));
  }
  // /proc/net/tcp is read bucket by bucket, not as one snapshot: a socket
  // that replaces a just-closed one during the read can be counted as well,
  // and the hosts' deadlines fall together, so a read can meet a burst of
  // them (the longer the table, the more: other tests' sockets count too).
  // The lower of two reads in a row; 150 at once would be far above this.
  EXPECT_GE(peak, 98);
  EXPECT_LE(peak, 105);

  const auto cancelled_at = Clock::now();
  cancel_scan(f.app);
  ASSERT_TRUE(f.wait_repaints(1, milliseconds(3000))) << "the run ends";
  const auto ended_after = Clock::now() - cancelled_at;
  EXPECT_LT(ended_after, milliseconds(600)) << "busy hosts stop before their next port";
  EXPECT_TRUE(f.results().empty());
  std::this_thread::sleep_for(milliseconds(100));
  EXPECT_EQ(connects_under_way_to(*net, port), 0) << "no host starts after the run ended";
  EXPECT_EQ(f.ctx->repaint_requests(), 1u);
}

// A dropping host's ports are tried side by side, never more than the
// per-host bound at once; with many such hosts the run's bound holds.
TEST(ScanRun, SilentPortsInParallelWithinTheHostAndRunBounds) {
  std::string why;
  const auto net = testing::TestNet::create(why);
  if (!net) GTEST_SKIP() << why;

  ScanFixture one;
  const auto start = Clock::now();
  one.start(net->silent_v4(), port_list(1, 200), {});
  const int host_peak = peak_while_running(one, *net);
  ASSERT_TRUE(one.wait_idle());
  const auto took = Clock::now() - start;
  // Read bucket by bucket, not as one snapshot (see HundredHostsAtOnceAndCancel):
  // when a wave's deadlines fall together, a slow read on a busy machine
  // counts much of the next wave too. Without the bound all 200 would wait
  // at once, for a whole deadline, and every read would see them.
  EXPECT_LT(host_peak, 200);
  EXPECT_GE(host_peak, static_cast<int>(kScanHostAttempts) - 8) << "ports not in parallel";
  // Two waves of deadlines, not 200 deadlines one after another.
  EXPECT_LT(took, milliseconds(200 * 250 / 4)) << "one port after another";
  EXPECT_TRUE(one.results().empty());

  // 30 silent addresses of 64 ports each would be 1,920 attempts at once.
  ScanFixture many;
  many.start(net->v4(100) + "-" + net->v4(129), port_list(1, 64), {});
  const int run_peak = peak_while_running(many, *net);
  ASSERT_TRUE(many.wait_idle());
  EXPECT_LE(run_peak, static_cast<int>(kScanRunAttempts) * 3 / 2);  // unbounded: 1,920
  EXPECT_GE(run_peak, static_cast<int>(kScanRunAttempts) / 2);
}

// A cancel while a thousand attempts wait: the run ends within the
// deadline of the attempts under way, and none starts after it.
TEST(ScanRun, CancelDuringAWideWaveEndsPromptly) {
  std::string why;
  const auto net = testing::TestNet::create(why);
  if (!net) GTEST_SKIP() << why;
  ScanFixture f;
  f.start(net->v4(100) + "-" + net->v4(139), port_list(1, 300), {});
  testing::wait_until([&] { return connects_under_way_to(*net) > 500; }, std::chrono::seconds(5),
                      {}, milliseconds(2));
  const auto cancelled_at = Clock::now();
  cancel_scan(f.app);
  ASSERT_TRUE(f.wait_repaints(1, milliseconds(3000))) << "the run ends";
  EXPECT_LT(Clock::now() - cancelled_at, milliseconds(600));
  std::this_thread::sleep_for(milliseconds(300));
  EXPECT_EQ(connects_under_way_to(*net), 0) << "attempts started after the cancel";
  EXPECT_TRUE(f.results().empty());
}

// With few descriptors allowed, the run sizes its attempts to what is left:
// nothing fails for want of a descriptor, so an open port is still found.
TEST(ScanRun, TheDescriptorLimitBoundsTheAttemptsInFlight) {
  std::string why;
  const auto net = testing::TestNet::create(why);
  if (!net) GTEST_SKIP() << why;
  const auto open = net->listen_tcp(net->peer_v4(), 64999);
  ASSERT_TRUE(open.valid());
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit low = saved;
  low.rlim_cur = 400;  // 144 after the program's reserve
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  std::vector<ScanResult> found;
  int peak = 0;
  {
    ScanFixture f;
    // The peer, then six silent addresses; the open port is the last one.
    f.start(net->v4(2) + "-" + net->v4(8), port_list(1, 100) + "64999", {});
    peak = peak_while_running(f, *net);
    EXPECT_TRUE(f.wait_idle());
    found = f.results();
  }
  ::setrlimit(RLIMIT_NOFILE, &saved);
  EXPECT_LE(peak, (400 - 256) * 3 / 2);  // as read (see above); unbounded: 600
  EXPECT_EQ(testing::without_latency(found),
            std::vector<ScanResult>{tcp(net->peer_v4(), net->peer_mac(), kLookupOff, 64999)});
}

// A port that answers at once waits for the ports before it: a host's
// findings come in the order of its port list, the echo first.
TEST(ScanRun, FindingsKeepTheirOrderWhenLaterPortsAnswerFirst) {
  // A listener whose accept queue is full drops every further SYN: its port
  // stays silent until the attempt's deadline.
  auto dropping = testing::listen_tcp_here("127.0.0.1");
  ASSERT_TRUE(dropping.valid());
  ASSERT_EQ(::listen(dropping.fd(), 0), 0);
  UniqueFd filler(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(dropping.port());
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(filler.get(), reinterpret_cast<const sockaddr*>(&to), sizeof to), 0);
  const auto first = testing::listen_tcp_here("127.0.0.1");
  const auto second = testing::listen_tcp_here("127.0.0.1");
  const bool icmp = testing::have_raw_sockets();

  ScanFixture f;
  const std::string drop = std::to_string(dropping.port());
  f.start(
      "127.0.0.1",
      drop + "," + std::to_string(second.port()) + "," + drop + "," + std::to_string(first.port()),
      testing::echo_if(icmp));
  ASSERT_TRUE(f.wait_idle());
  std::vector<ScanResult> expected;
  if (icmp) expected.push_back(pong("127.0.0.1", kLoopbackMac, kLookupOff));
  expected.push_back(tcp("127.0.0.1", kLoopbackMac, kLookupOff, second.port()));
  expected.push_back(tcp("127.0.0.1", kLoopbackMac, kLookupOff, first.port()));
  EXPECT_EQ(testing::without_latency(f.results()), expected);
}

// Closing the window during a scan shuts the runtime down with host tasks
// holding and awaiting permits, and in the middle of port lists long enough
// that they step aside between ports; that must end the run quietly.
TEST(ScanRun, ShutdownDuringAScanDropsItCleanly) {
  for (int round = 0; round < 4; ++round) {
    ScanFixture f;
    std::string ports;
    for (int p = 1; p <= 200; ++p) ports += std::to_string(closed_port("127.0.0.1")) + ",";
    f.start("127.0.0.0/22", ports, {});
    std::this_thread::sleep_for(milliseconds(100 + 50 * round));
    ASSERT_TRUE(f.app.run.running()) << "still running when the window closes";
    f.runtime->shutdown();
    f.runtime.reset();  // destroys the dropped tasks
    SUCCEED();
  }
}

// An ordinary user's scan: no raw sockets, so the ICMP finding comes from
// the kernel's echo socket where ping_group_range admits the user, and there
// is none (and no message) where it does not. Each case runs in a child
// process of its own, in a network namespace holding only loopback.
TEST(ScanRun, WithoutRawSocketPrivilege) {
  if (!testing::have_raw_sockets()) GTEST_SKIP() << "no privilege to drop";
  for (const bool range_open : {true, false}) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      if (!testing::enter_loopback_only_net(range_open)) ::_exit(10);
      if (!testing::drop_all_capabilities()) ::_exit(11);
      if (testing::have_raw_sockets()) ::_exit(12);
      int code = 0;
      {
        const auto open = testing::listen_tcp_here("127.0.0.1");
        ScanFixture f;
        f.start("127.0.0.1", std::to_string(open.port()), {StepId::Echo});
        if (!f.wait_idle()) code = 13;
        std::vector<ScanResult> expected;
        if (range_open) expected.push_back(pong("127.0.0.1", kLoopbackMac, kLookupOff));
        expected.push_back(tcp("127.0.0.1", kLoopbackMac, kLookupOff, open.port()));
        if (!code && testing::without_latency(f.results()) != expected) code = 14;
      }
      ::_exit(code);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0)
        << "range open: " << range_open
        << "; 10: no private network, 11: capabilities not dropped, 12: raw socket still "
           "allowed, 13: run did not end, 14: findings differ";
  }
}

TEST(ScanProgressTexts, OverlayFractionAndElapsedTime) {
  using std::chrono::seconds;
  ScanProgress p;
  EXPECT_EQ(progress_overlay(p), "0 / … Hosts");
  EXPECT_EQ(progress_fraction(p), 0.0f);
  p.total = 0;
  EXPECT_EQ(progress_overlay(p), "0 / 0 Hosts");
  EXPECT_EQ(progress_fraction(p), 0.0f);
  p.total = 256;
  p.probed = 64;
  EXPECT_EQ(progress_overlay(p), "64 / 256 Hosts");
  EXPECT_FLOAT_EQ(progress_fraction(p), 0.25f);
  p.probed = 256;
  p.awaiting_confirmation = 2;
  EXPECT_EQ(progress_overlay(p), "Warte auf Bestätigung von 2 Geräten durch den Kernel …");
  p.awaiting_confirmation = 1;
  EXPECT_EQ(progress_overlay(p), "Warte auf Bestätigung von 1 Gerät durch den Kernel …");
  p.awaiting_confirmation = 0;
  p.awaiting_names = 3;
  EXPECT_EQ(progress_overlay(p), "Warte auf die Namen von 3 Geräten …");
  const std::pair<seconds, const char*> cases[] = {
      {seconds(-3), "Laufzeit: 00:00"},     {seconds(0), "Laufzeit: 00:00"},
      {seconds(75), "Laufzeit: 01:15"},     {seconds(3599), "Laufzeit: 59:59"},
      {seconds(3600), "Laufzeit: 1:00:00"}, {seconds(90061), "Laufzeit: 25:01:01"}};
  for (const auto& [elapsed, text] : cases) EXPECT_EQ(elapsed_text(elapsed), text);
}

TEST(ScanProgressTexts, FindingsLimitLine) {
  EXPECT_EQ(ScannerState{}.findings_limit, 1'000'000u);
  const std::pair<std::uint64_t, const char*> cases[] = {
      {1'000'000, "1.000.000"}, {40, "40"}, {999, "999"}, {1000, "1.000"}, {123456, "123.456"}};
  for (const auto& [limit, figure] : cases) {
    EXPECT_EQ(findings_limit_text(limit),
              std::string("Höchstzahl von ") + figure +
                  " Funden erreicht – der Scan wurde beendet, weitere Funde werden nicht erfasst.");
  }
}

// Every address is counted once when its probing ends; the figures only
// grow, reach the total, and belong to the newest run.
TEST(ScanRun, ProgressCountsEveryHostAndStartResetsIt) {
  const std::string port = std::to_string(closed_port("127.0.0.1"));
  ScanFixture f;
  f.start("127.0.3.0/24", port + "," + port, {});
  const auto first_id = f.app.run.generation();
  ScanProgress last = f.app.progress->copy();
  EXPECT_EQ(last.run_id, first_id);
  const auto limit = Clock::now() + std::chrono::seconds(20);
  std::size_t samples = 0;
  while (f.app.run.running() && Clock::now() < limit) {
    const ScanProgress now = f.app.progress->copy();
    ASSERT_GE(now.probed, last.probed) << "after " << samples << " samples";
    if (last.total) {
      EXPECT_EQ(now.total, last.total) << "the total is set once";
    }
    if (now.total) {
      EXPECT_LE(now.probed, *now.total);
    }
    last = now;
    ++samples;
    std::this_thread::sleep_for(milliseconds(1));
  }
  ASSERT_TRUE(f.wait_idle());
  const ScanProgress done = f.app.progress->copy();
  EXPECT_EQ(done.total, std::optional<std::uint64_t>(256));
  EXPECT_EQ(done.probed, 256u);

  // The start's first half alone: what a new run finds before it does anything.
  const auto before = Clock::now();
  const ScanHandles second = begin_scan(f.app, *f.ctx);
  const ScanProgress fresh = f.app.progress->copy();
  EXPECT_EQ(fresh.run_id, second.id);
  EXPECT_EQ(fresh.probed, 0u);
  EXPECT_FALSE(fresh.total) << "not known before the new target is expanded";
  EXPECT_GE(fresh.started, before);
  cancel_scan(f.app);

  f.start("127.0.0.1", "x", {});
  ASSERT_TRUE(f.wait_idle());
  const ScanProgress third = f.app.progress->copy();
  EXPECT_EQ(third.run_id, second.id + 1);
  EXPECT_EQ(third.total, std::optional<std::uint64_t>(1));
  EXPECT_EQ(third.probed, 1u);
}

TEST(ScanRun, ACancelledRunStopsCounting) {
  std::string ports;
  for (int p = 1; p <= 20; ++p) ports += std::to_string(closed_port("127.0.0.1")) + ",";
  ScanFixture f;
  f.start("127.0.0.0/20", ports, {});
  const auto limit = std::chrono::seconds(20);
  testing::wait_until([&] { return f.app.progress->copy().probed >= 10; }, limit, {},
                      milliseconds(1));
  ASSERT_TRUE(f.app.run.running()) << "the run ended before it could be cancelled";
  cancel_scan(f.app);
  ASSERT_TRUE(f.wait_repaints(1, milliseconds(5000))) << "the run ends";
  const ScanProgress at_end = f.app.progress->copy();
  EXPECT_LT(at_end.probed, 4096u);
  std::this_thread::sleep_for(milliseconds(200));
  EXPECT_EQ(f.app.progress->copy(), at_end);
}

// Cancel and restart in quick succession: a later run never receives findings
// of an earlier one, and an earlier run's end never clears its flag.
TEST(ScanRun, RestartsKeepRunsApart) {
  const bool icmp = testing::have_raw_sockets();
  const auto open = testing::listen_tcp_here("127.0.0.1");
  const auto port = std::to_string(open.port());
  ScanFixture f;
  std::mt19937 rng(99);
  for (int round = 1; round <= 40; ++round) {
    // Each round scans its own addresses, so that findings name their run.
    const std::string prefix = "127.0." + std::to_string(round) + ".";
    f.start(prefix + "0/24", port + "," + port, testing::echo_if(icmp));
    std::this_thread::sleep_for(milliseconds(rng() % 15));
    if (rng() % 2) cancel_scan(f.app);
    std::this_thread::sleep_for(milliseconds(rng() % 5));
    for (const auto& r : f.results()) {
      ASSERT_TRUE(r.ip.starts_with(prefix)) << "round " << round << " got " << r.ip;
    }
  }
  // The last run: its flag stays set until its own findings are all in.
  const auto final_open = testing::listen_tcp_here("127.0.0.1");
  const auto final_port = std::to_string(final_open.port());
  f.start("127.0.0.1", final_port + "," + final_port + "," + final_port, testing::echo_if(icmp));
  const std::size_t expected_count = icmp ? 4 : 3;
  ASSERT_TRUE(f.wait_idle());
  const auto found = f.results();
  ASSERT_EQ(found.size(), expected_count) << "the flag was cleared before the run ended";
  for (const auto& r : found) EXPECT_EQ(r.ip, "127.0.0.1");
  std::this_thread::sleep_for(milliseconds(400));  // stragglers of earlier runs had their chance
  EXPECT_EQ(f.results().size(), expected_count);
  EXPECT_FALSE(f.app.run.running());
}

// Port and status of each finding: what the descriptor tests compare (the
// hardware address lookup needs a descriptor of its own, see there).
std::vector<std::pair<std::uint16_t, std::string>> ports_and_statuses(
    const std::vector<ScanResult>& list) {
  std::vector<std::pair<std::uint16_t, std::string>> out;
  for (const auto& r : list) out.emplace_back(r.port, finding_text(r.kind));
  return out;
}

// Something else in the program (the monitor beside the scan) holds every
// descriptor: the probes wait for one instead of taking the port for closed
// and the host for silent, and find both once descriptors are free. In a
// child of the test: the descriptor limit belongs to the whole process.
TEST(ScanRun, AProbeWithoutAFreeDescriptorWaitsForOne) {
  if (testing::kFullTableUnderSanitizers) GTEST_SKIP() << testing::kFullTableSkipReason;
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto scan = [] {
    const auto open = testing::listen_tcp_here("127.0.0.1");
    const bool echo = ping_icmp(asio::ip::make_address("127.0.0.1"), 1000).has_value();
    testing::ChildChecks check;
    ScanFixture f;
    // The reactor of the scans' thread (epoll, timer and wake-up
    // descriptors) is made on its first wait; here the table fills before.
    const asio::steady_timer reactor_made(f.runtime->serial_executor());
    testing::DescriptorHog hog(512);
    check(hog.full(), "the table is full");
    f.start("127.0.0.1", std::to_string(open.port()), testing::echo_if(echo));
    std::this_thread::sleep_for(milliseconds(500));
    check(f.app.run.running(), "the run waits for a descriptor");
    check(f.results().empty(), "nothing is reported meanwhile");
    hog.release();
    check(f.wait_idle(), "the run ends once descriptors are free");
    std::vector<std::pair<std::uint16_t, std::string>> expected;
    if (echo) expected.emplace_back(0, "ICMP PONG");
    expected.emplace_back(open.port(), "OFFEN");
    check(ports_and_statuses(f.results()) == expected, "the echo and the open port are found");
    const auto end = f.app.report->copy().end;
    check(end && !end->out_of_descriptors && !end->cancelled, "the run ended as done");
    check.exit();
  };
  EXPECT_EXIT(scan(), ::testing::ExitedWithCode(0), "");
}

// When no descriptor comes free, the run does not pass its unprobed ports
// off as closed: it ends with that error, which its end line names.
TEST(ScanRun, ARunThatNeverGetsADescriptorEndsWithThatError) {
  if (testing::kFullTableUnderSanitizers) GTEST_SKIP() << testing::kFullTableSkipReason;
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto scan = [] {
    const auto open = testing::listen_tcp_here("127.0.0.1");
    testing::ChildChecks check;
    ScanFixture f;
    // The reactor of the scans' thread (epoll, timer and wake-up
    // descriptors) is made on its first wait; here the table fills before.
    const asio::steady_timer reactor_made(f.runtime->serial_executor());
    testing::DescriptorHog hog(512);
    f.start("127.0.0.1", std::to_string(open.port()), {});
    check(f.wait_idle(kScanDescriptorPatience + std::chrono::seconds(30)), "the run ends");
    check(f.results().empty(), "no finding");
    const auto end = f.app.report->copy().end;
    check(end && end->out_of_descriptors, "the end says why");
    if (end) {
      const std::string line = end_line_text(*end);
      std::fprintf(stderr, "%s\n", line.c_str());
      check(line.starts_with("Scan abgebrochen (keine freien Dateideskriptoren): 0 Hosts, 0 Funde"),
            "the end line names the error");
      check(!end->changes, "no comparison with the last run");
    }
    check.exit();
  };
  EXPECT_EXIT(scan(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace selvaro

// Echo loss against a test network peer whose input drops a share of the
// echo requests at random (nftables in the peer's namespace).
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "core/millis.hpp"
#include "monitor/latency_band.hpp"
#include "monitor/loss_alert.hpp"
#include "monitor/monitor_actions.hpp"
#include "monitor/monitor_state.hpp"
#include "monitor/watchlist_store.hpp"
#include "net/icmp.hpp"
#include "support/dbus_session.hpp"
#include "support/netns.hpp"
#include "support/notification_service.hpp"
#include "support/runtime.hpp"
#include "support/wait.hpp"

namespace selvaro {
namespace {

using namespace std::chrono_literals;

// Long enough for twenty cycles of half a second on a loaded machine.
constexpr auto kLossPatience = 120s;
constexpr double kDropShare = 0.3;  // numgen random mod 10 < 3

MonitoredHost loss_host(std::uint64_t id, std::string name, std::string ip) {
  MonitoredHost h;
  h.id = id;
  h.name = std::move(name);
  h.ip = std::move(ip);
  h.mac = "N/A";
  return h;
}

// The private bus comes first: it sets the session address before the runtime
// starts its threads.
struct LossMonitor {
  ~LossMonitor() {
    stop_monitoring(f.app);
    service.release();
  }
  std::vector<MonitoredHost> hosts() const { return f.app.hosts->copy(); }
  std::uint64_t cycles() const { return f.ctx->repaint_requests(); }
  std::size_t notices(const std::string& summary) const {
    std::size_t n = 0;
    for (const auto& r : service.received()) n += r.summary == summary ? 1 : 0;
    return n;
  }

  testing::PrivateSessionBus bus;
  testing::NotificationService service{testing::NotificationService::Options{}};
  testing::TaskFixture<MonitorState> f{watchlist_path_from_env()};
};

std::uint64_t echoes_sent(const MonitoredHost& host) {
  std::uint64_t sent = 0;
  for (const BandPoint& p : host.band.get().recent()) sent += p.sent;
  return sent;
}

// Loss over enough echoes lies within 4.5 standard deviations of the
// binomial mean: wrong less than once in 100,000 runs.
TEST(PacketLoss, ARandomDropShowsAsLossAndItsNoticesComeOnceEach) {
  if (!ping_icmp(asio::ip::make_address("127.0.0.1"), 1000))
    GTEST_SKIP() << "no raw-socket privilege";
  std::string why;
  const auto net = testing::TestNet::create(why);
  if (!net) GTEST_SKIP() << why;
  const std::string table = "inet selvaro_loss";
  ASSERT_EQ(net->exec_inside({"nft", "add table " + table}), 0) << "nft in the peer's namespace";
  ASSERT_EQ(net->exec_inside(
                {"nft", "add chain " + table + " input { type filter hook input priority 0 ; }"}),
            0);
  for (const char* family : {"icmp", "icmpv6"}) {
    ASSERT_EQ(net->exec_inside({"nft", "add rule " + table + " input " + family +
                                           " type echo-request numgen random mod 10 < 3 drop"}),
              0);
  }

  LossMonitor m;
  ASSERT_TRUE(m.bus.ok() && m.service.ok());
  m.f.app.hosts->set(
      {loss_host(1, "peer4", net->peer_v4()), loss_host(2, "peer6", net->peer_v6())});
  m.f.app.next_host_id = 3;
  // 5 % over 3 cycles of 16 echoes: a 30 % drop raises it at once, and three
  // cycles in a row without a single loss are one chance in 300 million.
  m.f.app.loss_rule->set({true, 5, 3});
  MonitorSettings settings;
  settings.icmp_timeout_ms = 300;  // the peer answers within a millisecond
  settings.echoes = 16;
  settings.echo_spread = 160ms;
  settings.tcp_timeout = 300ms;
  settings.pause = 30ms;
  start_monitoring(m.f.app, *m.f.ctx, settings);

  constexpr std::uint64_t kEchoes = 320;
  ASSERT_TRUE(testing::wait_until(
      [&] {
        const auto hosts = m.hosts();
        return echoes_sent(hosts[0]) >= kEchoes && echoes_sent(hosts[1]) >= kEchoes;
      },
      kLossPatience));
  const std::int64_t now = unix_time_ms();
  for (const MonitoredHost& h : m.hosts()) {
    const double n = static_cast<double>(echoes_sent(h));
    const auto loss = band_figures(h.band.get(), now).loss;
    ASSERT_TRUE(loss) << h.name;
    const double bound = 4.5 * std::sqrt(kDropShare * (1.0 - kDropShare) / n);
    EXPECT_NEAR(*loss, kDropShare, bound) << h.name << " over " << n << " echoes";
    EXPECT_TRUE(h.is_online) << h.name;
  }
  ASSERT_TRUE(testing::wait_until(
      [&] {
        return m.notices(loss_alert_summary("peer4")) + m.notices(loss_alert_summary("peer6")) >= 2;
      },
      kLossPatience));
  // Once per episode, however long it lasts.
  const auto seen = m.cycles();
  ASSERT_TRUE(testing::wait_until([&] { return m.cycles() >= seen + 5; }, kLossPatience));
  for (const char* name : {"peer4", "peer6"}) EXPECT_EQ(m.notices(loss_alert_summary(name)), 1u);

  ASSERT_EQ(net->exec_inside({"nft", "delete table " + table}), 0);
  ASSERT_TRUE(testing::wait_until(
      [&] {
        return m.notices(loss_recovery_summary("peer4")) +
                   m.notices(loss_recovery_summary("peer6")) >=
               2;
      },
      kLossPatience));
  const auto recovered = m.cycles();
  ASSERT_TRUE(testing::wait_until([&] { return m.cycles() >= recovered + 5; }, kLossPatience));
  for (const char* name : {"peer4", "peer6"}) {
    EXPECT_EQ(m.notices(loss_alert_summary(name)), 1u) << name;
    EXPECT_EQ(m.notices(loss_recovery_summary(name)), 1u) << name;
  }
  const auto received = m.service.received();
  ASSERT_EQ(received.size(), 4u) << "no outage notices";
  for (const auto& r : received) {
    const bool v4 = r.summary.ends_with("peer4");
    std::string host = "Host ";
    host += v4 ? "peer4 (" : "peer6 (";
    host += v4 ? net->peer_v4() : net->peer_v6();
    host += ")";
    EXPECT_TRUE(r.body.starts_with(host)) << r.body;
  }
}

}  // namespace
}  // namespace selvaro

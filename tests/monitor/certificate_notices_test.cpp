// The certificate notices: the stages as a table, one host's notices over
// a certificate's life, and the loop against the tests' HTTPS sites with
// the recording notification service.
#include "monitor/certificate_notices.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "monitor/checks/web.hpp"
#include "monitor/monitor_actions.hpp"
#include "monitor/monitor_loop.hpp"
#include "monitor/monitor_state.hpp"
#include "monitor/watchlist_store.hpp"
#include "net/tls_certificate.hpp"
#include "support/dbus_session.hpp"
#include "support/notification_service.hpp"
#include "support/runtime.hpp"
#include "support/test_https_site.hpp"
#include "support/wait.hpp"

namespace selvaro {
namespace {

using namespace std::chrono_literals;

constexpr auto kCertPatience = 15s;  // upper bound for anything these tests wait for
constexpr std::int64_t kHourMs = 3'600'000;
constexpr std::int64_t kDayMs = 24 * kHourMs;
constexpr std::int64_t kCertNowMs = std::int64_t{1'800'000'000} * 1000;

// A certificate ending `left_ms` after kCertNowMs.
LeafCertificate ending_in(std::int64_t left_ms) {
  return {(kCertNowMs + left_ms) / 1000, "AB:CD"};
}

MonitoredHost web_host(std::uint64_t id, std::string url, int warn_days = 14) {
  MonitoredHost h;
  h.id = id;
  h.name = "Seite " + std::to_string(id);
  h.ip = "127.0.0.1";
  h.mac = "N/A";
  h.check.kind = std::string(kWebCheckKind);
  h.check.target = std::move(url);
  h.check.expect_status = "200";
  h.check.cert_warn_days = warn_days;
  return h;
}

TEST(CertificateNotices, StagesByDaysLeft) {
  using N = CertificateNotice;
  struct Case {
    std::int64_t left_ms;
    int warn_days;
    std::int64_t days_left;
    N stage;
  };
  const Case cases[] = {
      {400 * kDayMs, 14, 400, N::None},
      {14 * kDayMs + kHourMs, 14, 14, N::None},
      {14 * kDayMs - kHourMs, 14, 13, N::Warned},
      {9 * kDayMs, 14, 9, N::Warned},
      {8 * kDayMs - kHourMs, 14, 7, N::Week},
      {4 * kDayMs, 14, 4, N::Week},
      {2 * kDayMs - kHourMs, 14, 1, N::Day},
      {kHourMs, 14, 0, N::Day},
      {0, 14, 0, N::Expired},
      {-kHourMs, 14, -1, N::Expired},
      {-30 * kDayMs, 14, -30, N::Expired},
      // Warned from 3 days on: not told at 7; below 7 the week's stage at once.
      {6 * kDayMs, 3, 6, N::None},
      {2 * kDayMs + kHourMs, 3, 2, N::Week},
      {20 * kDayMs, 30, 20, N::Warned},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.left_ms / kHourMs) + " h, warn " + std::to_string(c.warn_days));
    EXPECT_EQ(certificate_days_left(ending_in(c.left_ms), kCertNowMs), c.days_left);
    EXPECT_EQ(certificate_stage(ending_in(c.left_ms), c.warn_days, kCertNowMs), c.stage);
  }
}

// One host through a certificate's life, a check every few days: one
// notice per stage, none while it stays, a renewal starts afresh.
TEST(CertificateNotices, OneNoticePerStage) {
  struct Step {
    std::optional<std::int64_t> left_ms;  // null: no handshake in this check
    const char* summary;                  // null: no notice
  };
  constexpr const char* kSoon = "Zertifikat läuft bald ab";
  constexpr const char* kGone = "Zertifikat abgelaufen";
  const Step steps[] = {
      {60 * kDayMs, nullptr},  {20 * kDayMs, nullptr}, {13 * kDayMs, kSoon}, {12 * kDayMs, nullptr},
      {std::nullopt, nullptr}, {10 * kDayMs, nullptr}, {7 * kDayMs, kSoon},  {5 * kDayMs, nullptr},
      {kDayMs, kSoon},         {kHourMs, nullptr},     {-kHourMs, kGone},    {-kDayMs, nullptr},
      {90 * kDayMs, nullptr},  // renewed
      {10 * kDayMs, kSoon},    {-kDayMs, kGone},
  };
  MonitoredHost host = web_host(1, "https://nas.lan/");
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    const Step& step = steps[i];
    SCOPED_TRACE("step " + std::to_string(i));
    std::optional<LeafCertificate> seen;
    if (step.left_ms) seen = ending_in(*step.left_ms);
    const auto notice = note_certificate(host, seen, kCertNowMs);
    ASSERT_EQ(notice.has_value(), step.summary != nullptr);
    if (notice) {
      EXPECT_EQ(notice->summary, step.summary);
    }
    if (seen) {
      EXPECT_EQ(host.certificate, seen);
    }
  }
  EXPECT_TRUE(host.certificate) << "the last one seen stays";
}

TEST(CertificateNotices, TheBodyNamesTheHostItsUrlAndTheDate) {
  MonitoredHost host = web_host(1, "https://nas.lan:8443/");
  host.name = "NAS";
  const LeafCertificate soon = ending_in(9 * kDayMs + kHourMs);
  const auto warned = note_certificate(host, soon, kCertNowMs);
  ASSERT_TRUE(warned);
  const std::string date = certificate_date_text(soon.not_after);
  EXPECT_EQ(
      warned->body,
      "Das Zertifikat von NAS (https://nas.lan:8443/) läuft in 9 Tagen ab (am " + date + ").");
  const auto last = note_certificate(host, ending_in(kHourMs), kCertNowMs);
  ASSERT_TRUE(last);
  EXPECT_NE(last->body.find("in weniger als einem Tag ab"), std::string::npos) << last->body;
  const LeafCertificate gone = ending_in(-kDayMs);
  const auto expired = note_certificate(host, gone, kCertNowMs);
  ASSERT_TRUE(expired);
  EXPECT_EQ(expired->body, "Das Zertifikat von NAS (https://nas.lan:8443/) ist am " +
                               certificate_date_text(gone.not_after) + " abgelaufen.");
}

// The private bus comes first: it sets the session address before the
// runtime starts its threads.
struct CertMonitor {
  CertMonitor() = default;
  ~CertMonitor() {
    stop_monitoring(f.app);
    service.release();
  }
  MonitorSettings settings() const {
    MonitorSettings s;
    s.icmp_timeout_ms = 0;
    s.pause = 30ms;
    s.notify_limit = 5000ms;
    s.web_timeout = 5000ms;
    s.web_ca_file = authority.file.string();
    return s;
  }
  std::vector<std::string> summaries() const {
    std::vector<std::string> out;
    for (const auto& n : service.received()) out.push_back(n.summary);
    return out;
  }
  bool wait_cycles(std::uint64_t n) {
    return testing::wait_until([&] { return f.ctx->repaint_requests() >= n; }, kCertPatience);
  }
  bool run_cycles(std::uint64_t n) {
    const std::uint64_t before = f.ctx->repaint_requests();
    start_monitoring(f.app, *f.ctx, settings());
    const bool done = wait_cycles(before + n);
    stop_monitoring(f.app);
    return testing::wait_until([&] { return !f.app.loop.run_alive(); }, kCertPatience) && done;
  }

  testing::PrivateSessionBus bus;
  testing::NotificationService service;
  testing::TestAuthority authority;
  testing::TaskFixture<MonitorState> f{watchlist_path_from_env()};
};

TEST(CertificateNotices, TheLoopGivesEachOnceAgainstRealCertificates) {
  const char* kSoon = "Zertifikat läuft bald ab";
  const char* kGone = "Zertifikat abgelaufen";
  const char* kDown = "Host Offline Warnung!";
  struct Case {
    const char* what;
    long valid_until_days;
    long valid_from_days;
    int warn_days;
    std::vector<std::string> summaries;
  };
  const Case cases[] = {
      {"400 days", 400, -1, 14, {}},
      {"10 days, warned from 14", 10, -1, 14, {kSoon}},
      {"10 days, warned from 7", 10, -1, 7, {}},
      {"5 days", 5, -1, 14, {kSoon}},
      {"expired", -1, -30, 14, {kGone, kDown}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CertMonitor m;
    ASSERT_TRUE(m.bus.ok() && m.service.ok());
    const testing::TestHttpsSite site(&m.authority, c.valid_until_days, c.valid_from_days);
    ASSERT_TRUE(site.ok());
    m.f.app.hosts->set({web_host(1, site.url(), c.warn_days)});
    m.f.app.next_host_id = 2;
    ASSERT_TRUE(m.run_cycles(4));
    EXPECT_EQ(m.summaries(), c.summaries);
    const MonitoredHost checked = m.f.app.hosts->copy().at(0);
    ASSERT_TRUE(checked.certificate);
    EXPECT_EQ(checked.certificate->sha256, certificate_sha256(site.certificate()));
    for (const auto& n : m.service.received())
      EXPECT_NE(n.body.find(site.url()), std::string::npos) << n.body;
  }
}

// What was told is kept in the list's file: a restart does not tell it again.
TEST(CertificateNotices, ARestartDoesNotRepeatANotice) {
  CertMonitor m;
  ASSERT_TRUE(m.bus.ok() && m.service.ok());
  const testing::TestHttpsSite site(&m.authority, 10);
  ASSERT_TRUE(site.ok());
  m.f.app.hosts->set({web_host(1, site.url())});
  m.f.app.next_host_id = 2;
  ASSERT_TRUE(m.run_cycles(2));
  ASSERT_EQ(m.service.count(), 1u);
  save_learned_addresses(m.f.app, *m.f.ctx);  // as the tab does each frame
  m.f.app.watchlist_saver.flush();
  WatchListStore store(watchlist_path_from_env());
  const std::vector<WatchTarget> kept = store.load();
  ASSERT_EQ(kept.size(), 1u) << store.problem();
  EXPECT_EQ(kept[0].cert_notified, CertificateNotice::Warned);

  // The next start of the program: the list as its file has it.
  MonitoredHost again;
  static_cast<WatchTarget&>(again) = kept[0];
  m.f.app.hosts->set({again});
  ASSERT_TRUE(m.run_cycles(3));
  EXPECT_EQ(m.service.count(), 1u);
}

// A web host's alerts name its URL; it recovers once its own certificate
// is pinned.
TEST(CertificateNotices, AnUntrustedCertificateAlertsWithTheUrlAndAPinBringsItBack) {
  CertMonitor m;
  ASSERT_TRUE(m.bus.ok() && m.service.ok());
  const testing::TestHttpsSite own(nullptr, 400);
  ASSERT_TRUE(own.ok());
  MonitoredHost host = web_host(1, own.url());
  host.name = "Eigen";
  m.f.app.hosts->set({host});
  m.f.app.next_host_id = 2;
  start_monitoring(m.f.app, *m.f.ctx, m.settings());
  ASSERT_TRUE(m.service.wait_for(1, kCertPatience));
  const auto down = m.service.received().at(0);
  EXPECT_EQ(down.summary, "Host Offline Warnung!");
  EXPECT_EQ(down.body.rfind("Host Eigen (" + own.url() +
                                ") ist nicht erreichbar! (Zertifikat "
                                "ungültig: ",
                            0),
            0u)
      << down.body;
  m.f.app.hosts->with([&](std::vector<MonitoredHost>& hosts) {
    hosts.at(0).check.pin_sha256 = certificate_sha256(own.certificate());
  });
  ASSERT_TRUE(m.service.wait_for(2, kCertPatience));
  const auto up = m.service.received().at(1);
  EXPECT_EQ(up.summary, "Host wieder online");
  EXPECT_EQ(up.body.rfind("Host Eigen (" + own.url() + ") ist nach ", 0), 0u) << up.body;
}

}  // namespace
}  // namespace selvaro

#include "monitor/latency_band.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "monitor/band_json.hpp"
#include "monitor/echo_series.hpp"
#include "monitor/loss_alert.hpp"
#include "monitor/monitor_actions.hpp"
#include "monitor/monitor_state.hpp"
#include "monitor/watchlist_store.hpp"

namespace selvaro {
namespace {

using std::chrono::microseconds;
using Echo = std::optional<microseconds>;

constexpr std::int64_t kMinute = 60'000;
// A day's start, on a bucket boundary.
constexpr std::int64_t kDay0 = 1'767'225'600'000;

BandPoint answered(std::int64_t at, std::uint32_t min, std::uint32_t median, std::uint32_t max,
                   std::uint32_t sent = 3, std::uint32_t lost = 0) {
  return {at, min, median, max, sent, lost};
}

TEST(EchoSeries, MinMedianMaxAndLoss) {
  struct Case {
    std::vector<Echo> echoes;
    EchoSummary summary;
  };
  const Case cases[] = {
      {{microseconds(300), microseconds(100), microseconds(200)},
       {microseconds(100), microseconds(200), microseconds(300), 3, 0}},
      // The median of an even count is the mean of the middle two.
      {{microseconds(100), std::nullopt, microseconds(400)},
       {microseconds(100), microseconds(250), microseconds(400), 3, 1}},
      {{std::nullopt, std::nullopt, std::nullopt}, {{}, {}, {}, 3, 3}},
      {{microseconds(70)}, {microseconds(70), microseconds(70), microseconds(70), 1, 0}},
      {{}, {}},
  };
  for (const auto& c : cases) {
    const EchoSummary got = summarize_echoes(c.echoes);
    EXPECT_EQ(got, c.summary) << c.echoes.size() << " echoes, " << got.lost << " lost";
    EXPECT_EQ(got.answered(), c.summary.lost < c.summary.sent);
  }
}

TEST(LatencyBand, APointFromEchoesOrFromTheCheckAlone) {
  struct Case {
    CheckResult result;
    BandPoint point;
  };
  const CheckResult echoes{
      microseconds(200),
      {CheckReason::Code::Answered},
      std::nullopt,
      EchoSummary{microseconds(100), microseconds(200), microseconds(300), 3, 1}};
  const CheckResult all_lost{std::nullopt, {}, std::nullopt, EchoSummary{{}, {}, {}, 3, 3}};
  const Case cases[] = {
      {echoes, {5, 100, 200, 300, 3, 1}},
      {all_lost, {5, 0, 0, 0, 3, 3}},
      // A web check, or a ping host found by its port without any echo sent.
      {{microseconds(900), {CheckReason::Code::Answered}}, {5, 900, 900, 900, 1, 0}},
      {{std::nullopt, {CheckReason::Code::BadStatus, 503}}, {5, 0, 0, 0, 1, 1}},
  };
  for (const auto& c : cases) EXPECT_EQ(band_point(c.result, 5), c.point);
}

// Four-second cycles for 26 hours: the last hour cycle by cycle, the day
// before it in five-minute buckets, nothing older.
TEST(LatencyBand, AnHourOfCyclesThenADayOfBuckets) {
  LatencyBand band;
  constexpr std::int64_t kCycle = 4'000;
  const std::int64_t end = kDay0 + std::int64_t{26} * 60 * kMinute;
  std::int64_t at = kDay0;
  for (std::uint32_t i = 0; at < end; ++i, at += kCycle) {
    // Every tenth cycle loses one echo of three, every hundredth all of them.
    const std::uint32_t lost = i % 100 == 0 ? 3 : i % 10 == 0 ? 1 : 0;
    band.push(answered(at, 100 + i % 7, 200 + i % 13, 300 + i % 11, 3, lost));
    const auto& recent = band.recent();
    ASSERT_LE(recent.back().at_ms - recent.front().at_ms, LatencyBand::kRecentMs + 5 * kMinute);
    ASSERT_LE(band.buckets().size(), LatencyBand::kMaxBuckets);
  }
  const std::int64_t last = at - kCycle;
  const auto& recent = band.recent();
  EXPECT_GE(last - recent.front().at_ms, LatencyBand::kRecentMs - kCycle) << "a full hour";
  const auto& buckets = band.buckets();
  ASSERT_EQ(buckets.size(), LatencyBand::kMaxBuckets);
  EXPECT_GT(buckets.front().at_ms + LatencyBand::kBucketMs,
            last - LatencyBand::kDayMs - LatencyBand::kRecentMs - LatencyBand::kBucketMs);
  for (std::size_t i = 1; i < buckets.size(); ++i)
    EXPECT_EQ(buckets[i].at_ms - buckets[i - 1].at_ms, LatencyBand::kBucketMs);
  EXPECT_EQ(buckets.back().at_ms + LatencyBand::kBucketMs, recent.front().at_ms);
  for (const BandPoint& b : buckets) {
    // 75 cycles of three echoes each; the lost ones summed.
    EXPECT_EQ(b.sent, 225u);
    EXPECT_GE(b.lost, 7u);
    EXPECT_LE(b.lost, 10u);
    EXPECT_EQ(b.min_us, 100u);
    EXPECT_EQ(b.max_us, 310u);
    EXPECT_GE(b.median_us, 200u);
    EXPECT_LE(b.median_us, 212u);
  }
}

TEST(LatencyBand, ABucketFoldsMinOfMinsMedianOfMediansMaxOfMaxes) {
  const BandPoint points[] = {answered(0, 120, 200, 300), answered(1, 90, 260, 310, 3, 1),
                              answered(2, 0, 0, 0, 3, 3), answered(3, 110, 230, 900)};
  const BandPoint folded = fold_points(0, std::begin(points), std::end(points));
  EXPECT_EQ(folded, (BandPoint{0, 90, 230, 900, 12, 4})) << "the silent cycle adds only its loss";

  // The same through the band: a bucket is folded once it is all older than an hour.
  LatencyBand band;
  for (std::int64_t i = 0; i < 4; ++i)
    band.push({points[i].at_ms + kDay0 + i * kMinute, points[i].min_us, points[i].median_us,
               points[i].max_us, points[i].sent, points[i].lost});
  EXPECT_TRUE(band.buckets().empty());
  band.push(answered(kDay0 + 65 * kMinute, 100, 100, 100));
  ASSERT_EQ(band.buckets().size(), 1u);
  EXPECT_EQ(band.buckets()[0], (BandPoint{kDay0, 90, 230, 900, 12, 4}));
  EXPECT_EQ(band.recent().size(), 1u);
}

TEST(LatencyBand, AStepBackInTimeIsDropped) {
  LatencyBand band;
  band.push(answered(kDay0 + 10'000, 1, 2, 3));
  band.push(answered(kDay0 + 5'000, 4, 5, 6));
  ASSERT_EQ(band.recent().size(), 1u);
  EXPECT_EQ(band.recent()[0].min_us, 1u);
}

TEST(LatencyBand, FiguresOverTheLastHour) {
  LatencyBand band;
  // An old cycle beyond the hour counts for nothing.
  band.push(answered(kDay0, 5'000, 9'000, 12'000, 3, 3));
  const std::int64_t start = kDay0 + 2 * kMinute;
  // Medians 0,38 and 0,46 ms in turn: median 0,42 ms, each step 0,08 ms; one
  // echo of 60 lost.
  for (std::int64_t i = 0; i < 20; ++i) {
    band.push(answered(start + i * 3'000, 300, i % 2 == 0 ? 380 : 460, 500, 3, i == 4 ? 1 : 0));
  }
  const std::int64_t now = kDay0 + 61 * kMinute;
  const BandFigures figures = band_figures(band, now);
  ASSERT_TRUE(figures.median_us && figures.jitter_us && figures.loss);
  EXPECT_DOUBLE_EQ(*figures.median_us, 420.0);
  EXPECT_DOUBLE_EQ(*figures.jitter_us, 80.0);
  EXPECT_DOUBLE_EQ(*figures.loss, 1.0 / 60.0);
  EXPECT_EQ(band_figures_text(figures), "Median 0,42 ms · Jitter 0,08 ms · Verlust 1,7 %");

  EXPECT_EQ(band_figures_text(band_figures(LatencyBand{}, now)), "Median — · Jitter — · Verlust —");
  LatencyBand silent;
  silent.push(answered(now - 1'000, 0, 0, 0, 3, 3));
  EXPECT_EQ(band_figures_text(band_figures(silent, now)), "Median — · Jitter — · Verlust 100,0 %");
}

TEST(LatencyBand, LossLevels) {
  struct Case {
    double loss;
    LossLevel level;
  };
  const Case cases[] = {{0.0, LossLevel::None},     {0.001, LossLevel::Low},
                        {0.199, LossLevel::Low},    {0.2, LossLevel::Medium},
                        {0.499, LossLevel::Medium}, {0.5, LossLevel::High},
                        {1.0, LossLevel::High}};
  for (const auto& c : cases) EXPECT_EQ(loss_level(c.loss), c.level) << c.loss;
}

// The rule at 20 % over 3 cycles, fed one cycle of ten echoes at a time.
TEST(LossAlert, OneNoticePerEpisodeAndOneWhenItIsOver) {
  struct Step {
    std::uint32_t lost;  // of 10
    bool online;
    LossStep step;
  };
  const Step steps[] = {
      {9, true, LossStep::None},    // fewer than 3 cycles: no window yet
      {9, true, LossStep::None},    //
      {0, true, LossStep::Raise},   // 18 of 30 lost
      {9, true, LossStep::None},    // still the same episode
      {1, true, LossStep::None},    // under 20 %: one calm cycle
      {3, true, LossStep::None},    // 30 %: the calm count begins anew
      {1, true, LossStep::None},    //
      {0, true, LossStep::None},    //
      {1, true, LossStep::Clear},   // three calm cycles in a row
      {0, true, LossStep::None},    // window 2 of 30: nothing to say
      {10, false, LossStep::None},  // a host that is down gets its outage notice
      {10, false, LossStep::None}, {10, false, LossStep::None}, {10, true, LossStep::Raise},
  };
  const LossAlertRule rule{true, 20, 3};
  LossWatch watch;
  LatencyBand band;
  std::int64_t at = kDay0;
  for (const Step& s : steps) {
    band.push(answered(at += 4'000, 100, 200, 300, 10, s.lost));
    double loss = -1.0;
    EXPECT_EQ(watch_loss(watch, rule, band, s.online, loss), s.step) << at;
    EXPECT_GE(loss, 0.0);
  }

  // Off: nothing, however high the loss.
  LossWatch off_watch;
  double loss = 0.0;
  EXPECT_EQ(watch_loss(off_watch, LossAlertRule{}, band, true, loss), LossStep::None);
  EXPECT_EQ(off_watch, LossWatch{});
  EXPECT_EQ(LossAlertRule{}.enabled, false) << "off by default";
}

TEST(LossAlert, Texts) {
  const LossAlertRule rule{true, 20, 5};
  EXPECT_EQ(loss_alert_summary("Drucker"), "Hohe Paketverluste: Drucker");
  EXPECT_EQ(loss_alert_body("Drucker", "198.18.0.2", 0.3167, rule),
            "Host Drucker (198.18.0.2) verliert 31,7 % der Echos (letzte 5 Zyklen, Grenze 20 %)");
  EXPECT_EQ(loss_recovery_summary("Drucker"), "Paketverluste behoben: Drucker");
  EXPECT_EQ(loss_recovery_body("Drucker", "198.18.0.2", 0.0, rule),
            "Host Drucker (198.18.0.2) verliert wieder weniger als 20 % der Echos (letzte 5 "
            "Zyklen: 0,0 %)");
  EXPECT_EQ(bounded_rule({true, 0, 0}), (LossAlertRule{true, 1, 1}));
  EXPECT_EQ(bounded_rule({true, 150, 1000}), (LossAlertRule{true, 99, kMaxLossCycles}));
}

TEST(BandJson, RoundTripAndDamagedPoints) {
  LatencyBand band;
  for (std::int64_t i = 0; i < 30; ++i)
    band.push(answered(kDay0 + i * 3 * kMinute, 100, 200 + static_cast<std::uint32_t>(i), 300, 3,
                       i % 4 == 0 ? 1 : 0));
  ASSERT_FALSE(band.buckets().empty());
  EXPECT_EQ(band_from_json(band_to_json(band)), band);

  using Json = nlohmann::ordered_json;
  struct Case {
    const char* what;
    Json j;
    std::size_t buckets;
    std::size_t recent;
  };
  const Case cases[] = {
      {"no object", Json::array(), 0, 0},
      {"no lists", Json::object(), 0, 0},
      {"points of all kinds",
       Json{{"buckets", Json::array({Json::array({kDay0, 1, 2, 3, 4, 0}),
                                     Json::array({1, 1, 2, 3, 4, 0}),  // not on a bucket start
                                     "x", Json::array({-1, 1, 2, 3, 4, 0}),
                                     Json::array({300'000, 1, 2, 3, 4, 5})})},  // lost > sent
            {"recent",
             Json::array({Json::array({kDay0 + 400'000, 1, 2, 3, 4, 0}),
                          Json::array({1000, 1, 2, 3}), Json::array({1000, 1, 2, 3, -4, 0}),
                          Json::array({1000, 1, 2, 3, 4, 0})})}},
       1, 2},
  };
  for (const auto& c : cases) {
    const LatencyBand read = band_from_json(c.j);
    EXPECT_EQ(read.buckets().size(), c.buckets) << c.what;
    EXPECT_EQ(read.recent().size(), c.recent) << c.what;
  }
}

std::filesystem::path state_folder() {
  return std::filesystem::path(std::getenv("XDG_STATE_HOME")) / "selvaro";
}

MonitoredHost kept_host() {
  MonitoredHost h;
  h.name = "a";
  h.ip = "198.18.0.2";
  h.mac = "N/A";
  h.id = 7;
  return h;
}

TEST(BandJson, TheBandSurvivesARestart) {
  const auto list_file = watchlist_path_from_env();
  ASSERT_TRUE(WatchListStore(list_file).save({kept_host().target()}, 1));
  LatencyBand band;
  for (std::int64_t i = 0; i < 200; ++i)
    band.push(answered(kDay0 + i * 40'000, 100, 200, 300, 3, i % 9 == 0 ? 2 : 0));
  ASSERT_FALSE(band.buckets().empty());
  {
    MonitorState state(list_file, state_folder());
    MonitoredHost h = kept_host();
    h.counts.record(kDay0, true);
    h.band.set(band);
    state.hosts->set({h});
    save_monitor_on_exit(state);
  }
  MonitorState state(list_file, state_folder());
  load_watch_list(state);
  const auto hosts = state.hosts->copy();
  ASSERT_EQ(hosts.size(), 1u);
  EXPECT_EQ(hosts[0].band.get(), band);
}

// A figures file from before the band: counts and history as they were, the
// band empty.
TEST(BandJson, AnOlderFiguresFileLoadsAsBefore) {
  const auto list_file = watchlist_path_from_env();
  ASSERT_TRUE(WatchListStore(list_file).save({kept_host().target()}, 1));
  std::filesystem::create_directories(state_folder());
  std::ofstream(state_folder() / "monitor_figures.json")
      << R"({"version":1,"hosts":[{"id":7,"since":1000,"answered":3,"checked":4,)"
         R"("hours":[[490000,3,4]],"recent":[100,null,120,130]}]})"
      << "\n";
  MonitorState state(list_file, state_folder());
  load_watch_list(state);
  const auto hosts = state.hosts->copy();
  ASSERT_EQ(hosts.size(), 1u);
  EXPECT_EQ(hosts[0].counts.checked, 4u);
  EXPECT_EQ(hosts[0].counts.answered, 3u);
  EXPECT_EQ(hosts[0].history.size(), 4u);
  EXPECT_TRUE(hosts[0].band.get().empty());
  EXPECT_EQ(monitor_problem(state), "");
}

}  // namespace
}  // namespace selvaro

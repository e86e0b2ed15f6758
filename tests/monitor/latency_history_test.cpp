#include "monitor/latency_history.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

namespace selvaro {
namespace {

using Entry = LatencyHistory::Entry;
constexpr Entry kOff = std::nullopt;

LatencyHistory history_of(const std::vector<Entry>& entries) {
  LatencyHistory h;
  for (const auto& e : entries) h.push(e);
  return h;
}

TEST(MonitorLatencyHistory, KeepsTheLastHundredOldestFirst) {
  // 250 pushes, every seventh without answer.
  std::vector<Entry> pushed;
  for (Millis i = 0; i < 250; ++i) pushed.push_back(i % 7 == 0 ? kOff : Entry(i));
  const auto h = history_of(pushed);
  ASSERT_EQ(h.size(), LatencyHistory::kCapacity);
  EXPECT_EQ(h.entries(), std::vector<Entry>(pushed.end() - 100, pushed.end()));
  EXPECT_EQ(h[0], Entry(150));
  EXPECT_EQ(h[4], kOff) << "154 = 22 * 7 stays in its place";

  // Equality is by the entries, wherever the ring starts.
  EXPECT_EQ(h, history_of(std::vector<Entry>(pushed.end() - 100, pushed.end())));
  EXPECT_NE(h, history_of(std::vector<Entry>(pushed.end() - 99, pushed.end())));
  EXPECT_TRUE(LatencyHistory{}.empty());
}

TEST(MonitorLatencyHistory, StatsAndSeriesSkipTheChecksWithoutAnswer) {
  struct Case {
    std::vector<Entry> entries;
    std::optional<LatencyStats> stats;
    std::string text;  // of the stats, when there are any
  };
  const Case cases[] = {
      {{}, std::nullopt, ""},
      {{kOff, kOff}, std::nullopt, ""},
      {{12}, LatencyStats{12, 12.0, 12}, "Min: 12 ms · Mittel: 12.0 ms · Max: 12 ms"},
      {{10, kOff, 15, kOff, 12},
       LatencyStats{10, 37.0 / 3.0, 15},
       "Min: 10 ms · Mittel: 12.3 ms · Max: 15 ms"},
      {{kOff, 0, 1, kOff}, LatencyStats{0, 0.5, 1}, "Min: 0 ms · Mittel: 0.5 ms · Max: 1 ms"},
      {{3000, 1, 2}, LatencyStats{1, 1001.0, 3000}, "Min: 1 ms · Mittel: 1001.0 ms · Max: 3000 ms"},
  };
  for (const auto& c : cases) {
    const auto h = history_of(c.entries);
    const auto stats = latency_stats(h);
    EXPECT_EQ(stats, c.stats) << c.text;
    if (stats) {
      EXPECT_EQ(latency_stats_text(*stats), c.text);
    }

    const auto series = latency_series(h);
    ASSERT_EQ(series.size(), c.entries.size());
    for (std::size_t i = 0; i < series.size(); ++i) {
      if (c.entries[i]) {
        EXPECT_EQ(series[i], static_cast<float>(*c.entries[i])) << i;
      } else {
        EXPECT_TRUE(std::isnan(series[i])) << i;
      }
    }
  }
}

}  // namespace
}  // namespace selvaro

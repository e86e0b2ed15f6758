#include "monitor/latency_history.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

namespace selvaro {
namespace {

using Entry = LatencyHistory::Entry;
using std::chrono::microseconds;
using std::chrono::milliseconds;
constexpr Entry kOff = std::nullopt;

Entry ms(std::int64_t n) {
  return milliseconds(n);
}
Entry us(std::int64_t n) {
  return microseconds(n);
}
LatencyStats stats_us(std::int64_t min, double average, std::int64_t max) {
  return {microseconds(min), std::chrono::duration<double, std::micro>(average), microseconds(max)};
}

LatencyHistory history_of(const std::vector<Entry>& entries) {
  LatencyHistory h;
  for (const auto& e : entries) h.push(e);
  return h;
}

TEST(MonitorLatencyHistory, KeepsTheLastHundredOldestFirst) {
  // 250 pushes, every seventh without answer.
  std::vector<Entry> pushed;
  for (std::int64_t i = 0; i < 250; ++i) pushed.push_back(i % 7 == 0 ? kOff : us(i));
  const auto h = history_of(pushed);
  ASSERT_EQ(h.size(), LatencyHistory::kCapacity);
  EXPECT_EQ(h.entries(), std::vector<Entry>(pushed.end() - 100, pushed.end()));
  EXPECT_EQ(h[0], us(150));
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
      {{ms(12)},
       stats_us(12'000, 12'000.0, 12'000),
       "Min: 12,00 ms · Mittel: 12,00 ms · Max: 12,00 ms"},
      {{ms(10), kOff, ms(15), kOff, ms(12)},
       stats_us(10'000, 37'000.0 / 3.0, 15'000),
       "Min: 10,00 ms · Mittel: 12,33 ms · Max: 15,00 ms"},
      {{kOff, us(0), ms(1), kOff},
       stats_us(0, 500.0, 1'000),
       "Min: 0,00 ms · Mittel: 0,50 ms · Max: 1,00 ms"},
      {{ms(3000), ms(1), ms(2)},
       stats_us(1'000, 1'001'000.0, 3'000'000),
       "Min: 1,00 ms · Mittel: 1001,00 ms · Max: 3000,00 ms"},
      // Loopback and LAN answers, all "0 ms" in whole milliseconds.
      {{us(80), us(95), kOff, us(128)},
       stats_us(80, 101.0, 128),
       "Min: 0,08 ms · Mittel: 0,10 ms · Max: 0,13 ms"},
      {{us(999), us(1'001)},
       stats_us(999, 1'000.0, 1'001),
       "Min: 1,00 ms · Mittel: 1,00 ms · Max: 1,00 ms"},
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
        EXPECT_FLOAT_EQ(series[i], static_cast<float>(c.entries[i]->count()) / 1000.0f) << i;
      } else {
        EXPECT_TRUE(std::isnan(series[i])) << i;
      }
    }
  }
}

}  // namespace
}  // namespace selvaro

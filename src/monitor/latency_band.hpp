// A watched host's latency over the last day, as a band: per cycle the
// fastest, middle and slowest answer and how many echoes were lost. The last
// hour is kept cycle by cycle; older cycles are folded into five-minute
// buckets, kept for the day before that hour.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "monitor/check_spec.hpp"

namespace selvaro {

// One cycle, or a bucket of cycles. Latencies in microseconds, over the
// answered echoes only; with none answered they say nothing.
struct BandPoint {
  std::int64_t at_ms = 0;  // the cycle's time, or the bucket's start (ms since the epoch)
  std::uint32_t min_us = 0;
  std::uint32_t median_us = 0;
  std::uint32_t max_us = 0;
  std::uint32_t sent = 0;
  std::uint32_t lost = 0;

  bool answered() const { return lost < sent; }
  double loss() const { return sent == 0 ? 0.0 : static_cast<double>(lost) / sent; }
  bool operator==(const BandPoint&) const = default;
};

// The point a check result makes: its echoes, or for a kind without echoes
// the check itself as one echo (answered or lost).
BandPoint band_point(const CheckResult& result, std::int64_t at_ms);

// The figures line under the band, over the cycles of the last hour.
struct BandFigures {
  std::optional<double> median_us;  // median of the cycles' medians; null: no answer
  // The mean absolute difference of consecutive medians (of answered
  // cycles), as RFC 3550 and ping's mdev look at it: how much the latency
  // moves from one cycle to the next, not how far it strays from its mean.
  std::optional<double> jitter_us;
  std::optional<double> loss;  // echoes lost among those sent; null: none sent

  bool operator==(const BandFigures&) const = default;
};
class LatencyBand {
 public:
  static constexpr std::int64_t kRecentMs = std::int64_t{60} * 60 * 1000;
  static constexpr std::int64_t kBucketMs = std::int64_t{5} * 60 * 1000;
  static constexpr std::int64_t kDayMs = std::int64_t{24} * 60 * 60 * 1000;
  // Cycles kept one by one at most, however short the cycles are: beyond it
  // the oldest bucket is folded early.
  static constexpr std::size_t kMaxRecent = 4096;
  static constexpr std::size_t kMaxBuckets = kDayMs / kBucketMs;

  // Appends a cycle; times go forward (a point older than the last one is
  // dropped, so that a clock step back cannot disorder the band). Cycles
  // whose whole bucket is older than an hour are folded, buckets a day older
  // than that dropped.
  void push(const BandPoint& point);

  // The cycles of the last hour (and of the bucket it began in), oldest first.
  const std::vector<BandPoint>& recent() const { return recent_; }
  // The buckets before them, oldest first.
  const std::vector<BandPoint>& buckets() const { return buckets_; }
  bool empty() const { return recent_.empty() && buckets_.empty(); }
  // The figures of the hour up to the newest cycle, worked out as it came:
  // the tooltip shows them every frame.
  const BandFigures& last_hour() const { return last_hour_; }

  // For a file read back: the points as kept, checked for order and bounds;
  // what breaks them is left out.
  static LatencyBand from_kept(const std::vector<BandPoint>& buckets,
                               const std::vector<BandPoint>& recent);

  bool operator==(const LatencyBand&) const = default;

 private:
  void fold_oldest_bucket();
  // push() without working out the figures.
  void add(const BandPoint& point);

  std::vector<BandPoint> buckets_;
  std::vector<BandPoint> recent_;
  BandFigures last_hour_{};
};

// Min of the mins, median of the medians (of the answered points), max of
// the maxes, sent and lost summed; at_ms the bucket's start.
BandPoint fold_points(std::int64_t bucket_start_ms, const BandPoint* first, const BandPoint* last);

// A host's band as its row holds it: shared and never changed once made, so
// that copying a host list copies no band; the loop makes a new one per cycle.
class SharedBand {
 public:
  const LatencyBand& get() const;
  void push(const BandPoint& point);
  void set(LatencyBand band);
  bool operator==(const SharedBand& other) const { return get() == other.get(); }

 private:
  std::shared_ptr<const LatencyBand> band_;
};

BandFigures band_figures(const LatencyBand& band, std::int64_t now_ms);

// "Median 0,42 ms · Jitter 0,08 ms · Verlust 1,7 %", with "—" for a figure
// that is not known.
std::string band_figures_text(const BandFigures& figures);

// How a cycle's loss is coloured in the band.
enum class LossLevel : std::uint8_t {
  None,    // 0 lost
  Low,     // under 20 %
  Medium,  // under 50 %
  High,    // 50 % and more
};
LossLevel loss_level(double loss);

}  // namespace selvaro

#include "monitor/latency_band.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "monitor/availability.hpp"

namespace selvaro {
namespace {

std::uint32_t band_micros(std::chrono::microseconds latency) {
  return static_cast<std::uint32_t>(
      std::clamp<std::int64_t>(latency.count(), 0, std::numeric_limits<std::uint32_t>::max()));
}

std::int64_t band_bucket_start(std::int64_t at_ms) {
  const std::int64_t bucket = LatencyBand::kBucketMs;
  return at_ms >= 0 ? at_ms / bucket * bucket : (at_ms - bucket + 1) / bucket * bucket;
}

// The median of `values`, which it reorders; the mean of the middle two for
// an even count.
double band_median(std::vector<double>& values) {
  const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  if (values.size() % 2 == 1) return *middle;
  const double below = *std::max_element(values.begin(), middle);
  return (below + *middle) / 2.0;
}

std::string band_millis_text(std::optional<double> micros) {
  if (!micros) return "—";
  char text[32];
  char* const end = put_decimal(text, text + sizeof text, *micros / 1000.0, 2);
  std::string out(text, end);
  out += " ms";
  return out;
}

}  // namespace

BandPoint band_point(const CheckResult& result, std::int64_t at_ms) {
  BandPoint point;
  point.at_ms = at_ms;
  if (result.echoes) {
    const EchoSummary& echoes = *result.echoes;
    point.sent = echoes.sent;
    point.lost = echoes.lost;
    if (echoes.answered()) {
      point.min_us = band_micros(echoes.min);
      point.median_us = band_micros(echoes.median);
      point.max_us = band_micros(echoes.max);
    }
    return point;
  }
  point.sent = 1;
  point.lost = result.latency ? 0 : 1;
  if (result.latency) point.min_us = point.median_us = point.max_us = band_micros(*result.latency);
  return point;
}

BandPoint fold_points(std::int64_t bucket_start_ms, const BandPoint* first, const BandPoint* last) {
  BandPoint folded;
  folded.at_ms = bucket_start_ms;
  std::vector<double> medians;
  medians.reserve(static_cast<std::size_t>(last - first));
  for (const BandPoint* p = first; p != last; ++p) {
    folded.sent += p->sent;
    folded.lost += p->lost;
    if (!p->answered()) continue;
    folded.min_us = medians.empty() ? p->min_us : std::min(folded.min_us, p->min_us);
    folded.max_us = std::max(folded.max_us, p->max_us);
    medians.push_back(p->median_us);
  }
  if (!medians.empty()) folded.median_us = static_cast<std::uint32_t>(band_median(medians));
  return folded;
}

void LatencyBand::fold_oldest_bucket() {
  const std::int64_t start = band_bucket_start(recent_.front().at_ms);
  const auto end = std::find_if(recent_.begin(), recent_.end(), [start](const BandPoint& p) {
    return p.at_ms >= start + kBucketMs;
  });
  BandPoint folded = fold_points(start, recent_.data(), recent_.data() + (end - recent_.begin()));
  recent_.erase(recent_.begin(), end);
  // Only cycles so short that kMaxRecent of them fit into one bucket fold a
  // bucket twice: the two parts become one, their medians weighed alike.
  if (!buckets_.empty() && buckets_.back().at_ms == start) {
    const BandPoint parts[] = {buckets_.back(), folded};
    folded = fold_points(start, std::begin(parts), std::end(parts));
    buckets_.pop_back();
  }
  buckets_.push_back(folded);
}

void LatencyBand::push(const BandPoint& point) {
  add(point);
  if (!recent_.empty()) last_hour_ = band_figures(*this, recent_.back().at_ms);
}

void LatencyBand::add(const BandPoint& point) {
  if (!recent_.empty() && point.at_ms < recent_.back().at_ms) return;
  if (recent_.empty() && !buckets_.empty() && point.at_ms < buckets_.back().at_ms) return;
  recent_.push_back(point);
  const std::int64_t hour_ago = point.at_ms - kRecentMs;
  while (!recent_.empty() && (band_bucket_start(recent_.front().at_ms) + kBucketMs <= hour_ago ||
                              recent_.size() > kMaxRecent))
    fold_oldest_bucket();
  // A day of buckets before the hour kept cycle by cycle.
  const std::int64_t day_ago = point.at_ms - kRecentMs - kDayMs;
  const auto kept = std::find_if(buckets_.begin(), buckets_.end(), [day_ago](const BandPoint& b) {
    return b.at_ms + kBucketMs > day_ago;
  });
  buckets_.erase(buckets_.begin(), kept);
  if (buckets_.size() > kMaxBuckets)
    buckets_.erase(buckets_.begin(), buckets_.end() - static_cast<std::ptrdiff_t>(kMaxBuckets));
}

LatencyBand LatencyBand::from_kept(const std::vector<BandPoint>& buckets,
                                   const std::vector<BandPoint>& recent) {
  LatencyBand band;
  // Each point goes through add(), which keeps the order and the bounds;
  // buckets first, as they are older, each with a start of its own.
  for (const BandPoint& b : buckets) {
    if (b.lost > b.sent || b.at_ms != band_bucket_start(b.at_ms)) continue;
    if (!band.buckets_.empty() && b.at_ms <= band.buckets_.back().at_ms) continue;
    band.buckets_.push_back(b);
  }
  if (band.buckets_.size() > kMaxBuckets)
    band.buckets_.erase(band.buckets_.begin(),
                        band.buckets_.end() - static_cast<std::ptrdiff_t>(kMaxBuckets));
  for (const BandPoint& p : recent) {
    if (p.lost > p.sent) continue;
    if (!band.buckets_.empty() && p.at_ms < band.buckets_.back().at_ms + kBucketMs) continue;
    band.add(p);
  }
  if (!band.recent_.empty()) band.last_hour_ = band_figures(band, band.recent_.back().at_ms);
  return band;
}

const LatencyBand& SharedBand::get() const {
  static const LatencyBand kNoBand;
  return band_ ? *band_ : kNoBand;
}

void SharedBand::push(const BandPoint& point) {
  auto next = band_ ? std::make_shared<LatencyBand>(*band_) : std::make_shared<LatencyBand>();
  next->push(point);
  band_ = std::move(next);
}

void SharedBand::set(LatencyBand band) {
  band_ = std::make_shared<const LatencyBand>(std::move(band));
}

BandFigures band_figures(const LatencyBand& band, std::int64_t now_ms) {
  BandFigures figures;
  std::vector<double> medians;
  medians.reserve(band.recent().size());
  std::uint64_t sent = 0, lost = 0;
  double moved = 0.0;
  std::size_t steps = 0;
  for (const BandPoint& p : band.recent()) {
    if (p.at_ms <= now_ms - LatencyBand::kRecentMs) continue;
    sent += p.sent;
    lost += p.lost;
    if (!p.answered()) continue;
    if (!medians.empty()) {
      moved += std::abs(static_cast<double>(p.median_us) - medians.back());
      ++steps;
    }
    medians.push_back(p.median_us);
  }
  if (sent > 0) figures.loss = static_cast<double>(lost) / static_cast<double>(sent);
  if (steps > 0) figures.jitter_us = moved / static_cast<double>(steps);
  if (!medians.empty()) figures.median_us = band_median(medians);
  return figures;
}

std::string band_figures_text(const BandFigures& figures) {
  std::string text = "Median ";
  text += band_millis_text(figures.median_us);
  text += " · Jitter ";
  text += band_millis_text(figures.jitter_us);
  text += " · Verlust ";
  text += loss_text(figures.loss);
  return text;
}

LossLevel loss_level(double loss) {
  if (!(loss > 0.0)) return LossLevel::None;
  if (loss < 0.2) return LossLevel::Low;
  if (loss < 0.5) return LossLevel::Medium;
  return LossLevel::High;
}

}  // namespace selvaro

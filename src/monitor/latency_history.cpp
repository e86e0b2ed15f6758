#include "monitor/latency_history.hpp"

#include <limits>

#include "monitor/availability.hpp"

namespace selvaro {

void LatencyHistory::push(Entry entry) {
  if (size_ < kCapacity) {
    ring_[(first_ + size_) % kCapacity] = entry;
    ++size_;
    return;
  }
  ring_[first_] = entry;
  first_ = (first_ + 1) % kCapacity;
}

std::vector<LatencyHistory::Entry> LatencyHistory::entries() const {
  std::vector<Entry> out;
  out.reserve(size_);
  for (std::size_t i = 0; i < size_; ++i) out.push_back((*this)[i]);
  return out;
}

bool LatencyHistory::operator==(const LatencyHistory& other) const {
  if (size_ != other.size_) return false;
  for (std::size_t i = 0; i < size_; ++i) {
    if ((*this)[i] != other[i]) return false;
  }
  return true;
}

std::optional<LatencyStats> latency_stats(const LatencyHistory& history) {
  std::optional<LatencyStats> stats;
  double sum = 0.0;
  std::size_t answered = 0;
  for (std::size_t i = 0; i < history.size(); ++i) {
    const auto entry = history[i];
    if (!entry) continue;
    if (!stats) stats = LatencyStats{*entry, {}, *entry};
    stats->min = std::min(stats->min, *entry);
    stats->max = std::max(stats->max, *entry);
    sum += static_cast<double>(entry->count());
    ++answered;
  }
  if (stats)
    stats->average = std::chrono::duration<double, std::micro>(sum / static_cast<double>(answered));
  return stats;
}

std::vector<float> latency_series(const LatencyHistory& history) {
  std::vector<float> out;
  out.reserve(history.size());
  for (std::size_t i = 0; i < history.size(); ++i) {
    const auto entry = history[i];
    out.push_back(entry ? static_cast<float>(static_cast<double>(entry->count()) / 1000.0)
                        : std::numeric_limits<float>::quiet_NaN());
  }
  return out;
}

namespace {

std::string millis_text(std::chrono::duration<double, std::micro> latency) {
  char text[32];
  char* const end = put_decimal(text, text + sizeof text, latency.count() / 1000.0, 2);
  return std::string(text, end) + " ms";
}

}  // namespace

std::string latency_stats_text(const LatencyStats& stats) {
  return "Min: " + millis_text(stats.min) + " · Mittel: " + millis_text(stats.average) +
         " · Max: " + millis_text(stats.max);
}

}  // namespace selvaro

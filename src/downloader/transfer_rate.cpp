#include "downloader/transfer_rate.hpp"

namespace selvaro {

void TransferRate::add(std::uint64_t received, Clock::time_point now) {
  // Chunks can come thousands of times a second: samples closer together
  // than kResolution are folded into one.
  if (samples_.size() >= 2 && now - samples_[samples_.size() - 2].first < kResolution) {
    samples_.back() = {now, received};
  } else {
    samples_.emplace_back(now, received);
  }
  // Keep the newest sample that is at least a window old as the window's start.
  while (samples_.size() > 2 && now - samples_[1].first >= kWindow) samples_.pop_front();
}

std::optional<double> TransferRate::bytes_per_second() const {
  if (samples_.size() < 2) return std::nullopt;
  const auto& [start, first] = samples_.front();
  const auto& [end, last] = samples_.back();
  const std::chrono::duration<double> span = end - start;
  if (end - start < kMinSpan) return std::nullopt;
  return static_cast<double>(last - first) / span.count();
}

}  // namespace selvaro

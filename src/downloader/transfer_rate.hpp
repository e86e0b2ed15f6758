// The transfer rate of a download, measured over the last seconds so that it
// follows changes instead of averaging over the whole transfer.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <utility>

namespace selvaro {

class TransferRate {
 public:
  using Clock = std::chrono::steady_clock;

  // `received`: bytes received so far (never decreasing) at `now`.
  void add(std::uint64_t received, Clock::time_point now);
  // Bytes per second over the window; null until it spans kMinSpan.
  std::optional<double> bytes_per_second() const;

  static constexpr std::chrono::milliseconds kWindow{2000};
  static constexpr std::chrono::milliseconds kMinSpan{250};
  static constexpr std::chrono::milliseconds kResolution{50};

 private:
  std::deque<std::pair<Clock::time_point, std::uint64_t>> samples_;
};

// What the downloader panel shows beside its busy indicator.
struct DownloadProgress {
  std::uint64_t received = 0;
  std::uint64_t total = 0;  // 0: the length is not known
  std::optional<double> bytes_per_second;
};

}  // namespace selvaro

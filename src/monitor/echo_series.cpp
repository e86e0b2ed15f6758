#include "monitor/echo_series.hpp"

#include <algorithm>
#include <array>

namespace selvaro {

EchoSummary summarize_echoes(std::span<const std::optional<std::chrono::microseconds>> echoes) {
  // A cycle sends a handful; more than this many are not kept apart.
  constexpr std::size_t kMost = 64;
  std::array<std::chrono::microseconds, kMost> times{};
  std::size_t answered = 0;
  EchoSummary summary;
  for (const auto& echo : echoes) {
    if (summary.sent == UINT16_MAX) break;
    ++summary.sent;
    if (!echo || answered == kMost) {
      if (!echo) ++summary.lost;
      continue;
    }
    times[answered++] = *echo;
  }
  if (answered == 0) return summary;
  const auto end = times.begin() + static_cast<std::ptrdiff_t>(answered);
  std::sort(times.begin(), end);
  summary.min = times[0];
  summary.max = times[answered - 1];
  summary.median =
      answered % 2 == 1 ? times[answered / 2] : (times[answered / 2 - 1] + times[answered / 2]) / 2;
  return summary;
}

}  // namespace selvaro

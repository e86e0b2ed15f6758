// Millisecond figures of the application.
#pragma once

#include <chrono>
#include <cstdint>

namespace selvaro {

// Millisecond figures are std::uint64_t: a steady-clock duration in whole
// milliseconds cannot exceed it, so a wider type would only carry zeros.
using Millis = std::uint64_t;

// The wall clock in milliseconds since the epoch, as the files keep time.
inline std::int64_t unix_time_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace selvaro

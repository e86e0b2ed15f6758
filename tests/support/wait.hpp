// Bounded waiting for a condition another thread makes true.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace selvaro::testing {

// Polls `done` until it holds or `limit` has passed; false on the limit.
// `step` runs between polls (a GUI frame, say); without one the thread sleeps
// for `pause`.
inline bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit,
                       const std::function<void()>& step = {},
                       std::chrono::milliseconds pause = std::chrono::milliseconds(2)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    if (step)
      step();
    else
      std::this_thread::sleep_for(pause);
  }
  return true;
}

}  // namespace selvaro::testing

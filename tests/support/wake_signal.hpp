// A wake-up one thread waits for and others give, marked when it stands for
// the user's input: the events of a frame loop without a window system.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <utility>

namespace selvaro::testing {

class WakeSignal {
 public:
  void give(bool input = false) {
    const std::lock_guard lock(mutex_);
    woken_ = true;
    input_ = input_ || input;
    cv_.notify_all();
  }
  // Takes what was given, without waiting; true when it was input.
  bool take() {
    const std::lock_guard lock(mutex_);
    woken_ = false;
    return std::exchange(input_, false);
  }
  // Waits for a wake-up, at most `timeout` when one is given, and takes it.
  bool wait(std::optional<std::chrono::duration<double>> timeout) {
    std::unique_lock lock(mutex_);
    if (timeout) {
      cv_.wait_for(lock, *timeout, [&] { return woken_; });
    } else {
      cv_.wait(lock, [&] { return woken_; });
    }
    woken_ = false;
    return std::exchange(input_, false);
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool woken_ = false;
  bool input_ = false;
};

}  // namespace selvaro::testing

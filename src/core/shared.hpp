// Values shared between the GUI thread and background tasks.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <utility>

namespace selvaro {

// A value guarded by its own mutex. The lock is held only for the one short
// operation passed to with(); never across a wait or I/O.
template <class T>
class Guarded {
 public:
  Guarded() = default;
  explicit Guarded(T value) : value_(std::move(value)) {}

  template <class F>
  decltype(auto) with(F&& f) {
    std::lock_guard lock(mutex_);
    return std::forward<F>(f)(value_);
  }
  template <class F>
  decltype(auto) with(F&& f) const {
    std::lock_guard lock(mutex_);
    return std::forward<F>(f)(value_);
  }
  T copy() const {
    std::lock_guard lock(mutex_);
    return value_;
  }
  void set(T value) {
    std::lock_guard lock(mutex_);
    value_ = std::move(value);
  }

 private:
  mutable std::mutex mutex_;
  T value_{};
};

// Reference-counted handle to a mutex-guarded value.
template <class T>
using Shared = std::shared_ptr<Guarded<T>>;

template <class T>
Shared<T> make_shared_value(T value = T{}) {
  return std::make_shared<Guarded<T>>(std::move(value));
}

// Reference-counted handle to an atomic flag (plain loads and stores).
using SharedFlag = std::shared_ptr<std::atomic<bool>>;

inline SharedFlag make_flag(bool value = false) {
  return std::make_shared<std::atomic<bool>>(value);
}

}  // namespace selvaro

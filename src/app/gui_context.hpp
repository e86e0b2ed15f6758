// The handle panels draw through and tasks request repaints through.
#pragma once

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "app/runtime.hpp"

namespace selvaro {

// Made as a shared_ptr (std::make_shared) so that tasks can hold it: handle().
class GuiContext : public std::enable_shared_from_this<GuiContext> {
 public:
  // `waker` wakes the window's event loop; it must be callable from any thread.
  explicit GuiContext(Runtime& runtime, std::function<void()> waker = {})
      : runtime_(runtime), waker_(std::move(waker)) {}
  GuiContext(const GuiContext&) = delete;
  GuiContext& operator=(const GuiContext&) = delete;

  // Any thread; returns at once.
  void request_repaint() {
    repaints_.fetch_add(1, std::memory_order_relaxed);
    std::lock_guard lock(waker_mutex_);
    if (waker_) waker_();
  }
  // Called when the window goes away: later requests only count.
  void disconnect() {
    std::lock_guard lock(waker_mutex_);
    waker_ = {};
  }
  // A shared handle for a task.
  std::shared_ptr<GuiContext> handle() { return shared_from_this(); }
  std::uint64_t repaint_requests() const { return repaints_.load(std::memory_order_relaxed); }

  // GUI thread, during a frame: an animated widget wants the next frame soon.
  void request_animation_frame() { animating_ = true; }
  bool take_animation_request() { return std::exchange(animating_, false); }
  // GUI thread, during a frame: a slowly changing widget (a clock, a counter
  // nobody announces) wants another frame within `delay`.
  void request_frame_within(std::chrono::milliseconds delay) {
    if (!frame_due_ || delay < *frame_due_) frame_due_ = delay;
  }
  std::optional<std::chrono::milliseconds> take_frame_request() {
    return std::exchange(frame_due_, std::nullopt);
  }

  Runtime& runtime() { return runtime_; }

  // Spawns a detached task on the runtime; its handle is dropped at once and a
  // failure inside it ends only that task.
  template <class Awaitable>
  void spawn(Awaitable&& task) {
    asio::co_spawn(runtime_.executor(), std::forward<Awaitable>(task), asio::detached);
  }

 private:
  Runtime& runtime_;
  std::mutex waker_mutex_;
  std::function<void()> waker_;
  std::atomic<std::uint64_t> repaints_{0};
  bool animating_ = false;                              // GUI thread only
  std::optional<std::chrono::milliseconds> frame_due_;  // GUI thread only
};

}  // namespace selvaro

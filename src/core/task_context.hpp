// What background tasks need from whoever started them: somewhere to run,
// and a way to ask for the results to be shown.
#pragma once

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

#include "core/runtime.hpp"

namespace selvaro {

// Made as a shared_ptr (std::make_shared) so that tasks can hold it: handle().
// The window's context adds its frame requests; a headless driver uses this
// one as it is.
class TaskContext : public std::enable_shared_from_this<TaskContext> {
 public:
  // `waker` wakes whoever shows the results; it must be callable from any thread.
  explicit TaskContext(Runtime& runtime, std::function<void()> waker = {})
      : runtime_(runtime), waker_(std::move(waker)) {}
  TaskContext(const TaskContext&) = delete;
  TaskContext& operator=(const TaskContext&) = delete;

  // Any thread; returns at once.
  void request_repaint() {
    repaints_.fetch_add(1, std::memory_order_relaxed);
    std::lock_guard lock(waker_mutex_);
    if (waker_) waker_();
  }
  // Called when the viewer goes away: later requests only count.
  void disconnect() {
    std::lock_guard lock(waker_mutex_);
    waker_ = {};
  }
  // A shared handle for a task.
  std::shared_ptr<TaskContext> handle() { return shared_from_this(); }
  std::uint64_t repaint_requests() const { return repaints_.load(std::memory_order_relaxed); }

  Runtime& runtime() { return runtime_; }

  // Spawns a detached task on the runtime; its handle is dropped at once and a
  // failure inside it ends only that task.
  template <class Awaitable>
  void spawn(Awaitable&& task) {
    asio::co_spawn(runtime_.executor(), std::forward<Awaitable>(task), asio::detached);
  }
  // The same on the runtime's single thread: for a run of many small tasks
  // that pass answers to each other (see Runtime::serial_executor).
  template <class Awaitable>
  void spawn_serial(Awaitable&& task) {
    asio::co_spawn(runtime_.serial_executor(), std::forward<Awaitable>(task), asio::detached);
  }

 private:
  Runtime& runtime_;
  std::mutex waker_mutex_;
  std::function<void()> waker_;
  std::atomic<std::uint64_t> repaints_{0};
};

}  // namespace selvaro

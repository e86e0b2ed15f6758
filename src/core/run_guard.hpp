// Start, cancel and end of a background job's runs (a scan, the monitoring
// loop, a download): which run is current, and who clears the running flag.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "core/task_context.hpp"

namespace selvaro {

class RunGuard {
 public:
  enum class Policy : std::uint8_t {
    // Each start begins a new run that replaces any older one; the run's end
    // clears the running flag (unless a newer run owns it by then) and asks
    // for a repaint. Scans and downloads.
    NewestWins,
    // At most one run lives. A start while one lives only sets the flag, and
    // the living run carries on; the flag is the user's wish and a run's end
    // leaves it alone. The monitoring loop.
    OneAtATime,
  };

  // Not running, no run yet. Copies share everything: a run holds one.
  explicit RunGuard(Policy policy = Policy::NewestWins);

  class Run;

  // GUI thread. Sets the flag and begins a run; null when the policy keeps
  // the living run instead.
  std::optional<Run> start(std::shared_ptr<TaskContext> ctx) const;
  // GUI thread. Clears the flag; the run stops when it next looks.
  void cancel() const;
  // The flag the panel shows: the job runs (or, for the loop, should run).
  bool running() const;
  // NewestWins: starts so far, the newest run's id (0 before the first);
  // whatever an older run made is told apart by it. OneAtATime: starts and
  // ends so far; it stays the same while one loop lives.
  std::uint64_t generation() const;
  // OneAtATime: a run's task is still alive (it may be finishing after a stop).
  bool run_alive() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// One run, owned by its task (or shared by its tasks); ends when destroyed,
// however the task ends: normally, by an exception or by a shut-down that
// drops it. Any thread.
class RunGuard::Run {
 public:
  Run(Run&& other) noexcept;
  Run& operator=(Run&&) = delete;
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;
  ~Run();

  // No newer run has started: its findings still belong in the list.
  bool newest() const;
  // Newest and not cancelled: worth going on.
  bool current() const { return newest() && guard_.running(); }
  std::uint64_t id() const { return id_; }
  TaskContext& context() const { return *ctx_; }

  // OneAtATime, with the flag found cleared: ends the run now, unless a start
  // came in meanwhile and found it still alive; then it carries on (true).
  bool carry_on();

 private:
  friend class RunGuard;
  Run(RunGuard guard, std::uint64_t id, std::shared_ptr<TaskContext> ctx)
      : guard_(std::move(guard)), id_(id), ctx_(std::move(ctx)) {}
  // OneAtATime: marks the run as ended; false when it already was.
  bool release();

  RunGuard guard_;
  std::uint64_t id_;
  std::shared_ptr<TaskContext> ctx_;  // empty once moved from
  bool alive_ = true;
};

}  // namespace selvaro

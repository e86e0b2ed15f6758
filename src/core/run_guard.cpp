#include "core/run_guard.hpp"

#include <utility>

namespace selvaro {

struct RunGuard::State {
  explicit State(Policy p) : policy(p) {}
  const Policy policy;
  std::atomic<bool> running{false};
  // NewestWins: counts the starts. OneAtATime: counts starts and ends, odd
  // while a run lives.
  std::atomic<std::uint64_t> word{0};
  // Orders a start against an older run's end, so that the end cannot clear
  // the flag of the run that just replaced it.
  std::mutex mutex;
};

RunGuard::RunGuard(Policy policy) : state_(std::make_shared<State>(policy)) {}

std::optional<RunGuard::Run> RunGuard::start(std::shared_ptr<TaskContext> ctx) const {
  State& s = *state_;
  if (s.policy == Policy::NewestWins) {
    const std::lock_guard lock(s.mutex);
    const std::uint64_t id = s.word.fetch_add(1) + 1;
    s.running.store(true);
    return Run(*this, id, std::move(ctx));
  }
  s.running.store(true);
  std::uint64_t seen = s.word.load();
  for (;;) {
    if (seen % 2 == 1) return std::nullopt;  // the living run sees the flag when it next looks
    if (s.word.compare_exchange_weak(seen, seen + 1)) break;
  }
  return Run(*this, seen + 1, std::move(ctx));
}

void RunGuard::cancel() const {
  state_->running.store(false);
}

bool RunGuard::running() const {
  return state_->running.load();
}

std::uint64_t RunGuard::generation() const {
  return state_->word.load();
}

bool RunGuard::run_alive() const {
  return state_->policy == Policy::OneAtATime && state_->word.load() % 2 == 1;
}

RunGuard::Run::Run(Run&& other) noexcept
    : guard_(std::move(other.guard_)),
      id_(other.id_),
      ctx_(std::move(other.ctx_)),
      alive_(std::exchange(other.alive_, false)) {}

RunGuard::Run::~Run() {
  if (!ctx_) return;  // moved from
  State& s = *guard_.state_;
  if (s.policy == Policy::OneAtATime) {
    release();
    return;
  }
  {
    const std::lock_guard lock(s.mutex);
    if (newest()) s.running.store(false);
  }
  ctx_->request_repaint();
}

bool RunGuard::Run::newest() const {
  const State& s = *guard_.state_;
  if (s.policy == Policy::OneAtATime) return alive_ && s.word.load() == id_;
  return s.word.load() == id_;
}

bool RunGuard::Run::release() {
  if (!alive_) return false;
  alive_ = false;
  std::uint64_t expected = id_;
  return guard_.state_->word.compare_exchange_strong(expected, id_ + 1);
}

bool RunGuard::Run::carry_on() {
  if (!release()) return false;
  // A start that read the word before the release saw this run alive and
  // began nothing; its flag store is visible here.
  if (!guard_.running()) return false;
  std::uint64_t expected = id_ + 1;
  if (!guard_.state_->word.compare_exchange_strong(expected, id_ + 2))
    return false;  // a new run took over
  id_ += 2;
  alive_ = true;
  return true;
}

}  // namespace selvaro

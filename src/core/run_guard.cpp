#include "core/run_guard.hpp"

#include <utility>

namespace selvaro {

RunGuard::RunGuard(SharedFlag running, std::shared_ptr<std::atomic<std::uint64_t>> word,
                   Policy policy)
    : running_(std::move(running)),
      word_(std::move(word)),
      mutex_(std::make_shared<std::mutex>()),
      policy_(policy) {}

std::optional<RunGuard::Run> RunGuard::start(std::shared_ptr<TaskContext> ctx) const {
  if (policy_ == Policy::NewestWins) {
    const std::lock_guard lock(*mutex_);
    const std::uint64_t id = word_->fetch_add(1) + 1;
    running_->store(true);
    return Run(*this, id, std::move(ctx));
  }
  running_->store(true);
  std::uint64_t seen = word_->load();
  for (;;) {
    if (seen % 2 == 1) return std::nullopt;  // the living run sees the flag when it next looks
    if (word_->compare_exchange_weak(seen, seen + 1)) break;
  }
  return Run(*this, seen + 1, std::move(ctx));
}

RunGuard::Run::Run(Run&& other) noexcept
    : guard_(std::move(other.guard_)),
      id_(other.id_),
      ctx_(std::move(other.ctx_)),
      alive_(std::exchange(other.alive_, false)) {}

RunGuard::Run::~Run() {
  if (!ctx_) return;  // moved from
  if (guard_.policy_ == Policy::OneAtATime) {
    release();
    return;
  }
  {
    const std::lock_guard lock(*guard_.mutex_);
    if (newest()) guard_.running_->store(false);
  }
  ctx_->request_repaint();
}

bool RunGuard::Run::newest() const {
  if (guard_.policy_ == Policy::OneAtATime) return alive_ && guard_.word_->load() == id_;
  return guard_.word_->load() == id_;
}

bool RunGuard::Run::release() {
  if (!alive_) return false;
  alive_ = false;
  std::uint64_t expected = id_;
  return guard_.word_->compare_exchange_strong(expected, id_ + 1);
}

bool RunGuard::Run::carry_on() {
  if (!release()) return false;
  // A start that read the word before the release saw this run alive and
  // began nothing; its flag store is visible here.
  if (!guard_.running()) return false;
  std::uint64_t expected = id_ + 1;
  if (!guard_.word_->compare_exchange_strong(expected, id_ + 2))
    return false;  // a new run took over
  id_ += 2;
  alive_ = true;
  return true;
}

}  // namespace selvaro

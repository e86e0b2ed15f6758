#include "monitor/watchlist_saver.hpp"

#include <utility>

#include "core/task_context.hpp"

namespace selvaro {
namespace {

asio::awaitable<void> save_on_pool(Runtime& runtime, std::function<void()> job) {
  co_await runtime.run_blocking_ref(job);
}

}  // namespace

WatchListSaver::WatchListSaver(WatchListStore store, std::function<void()> before_write)
    : state_(std::make_shared<State>(std::move(store))) {
  state_->before_write = std::move(before_write);
  state_->problem = state_->store.problem();
}

WatchListSaver::~WatchListSaver() {
  flush();
}

std::vector<WatchTarget> WatchListSaver::load() {
  std::lock_guard lock(state_->mutex);
  auto hosts = state_->store.load();
  state_->problem = state_->store.problem();
  return hosts;
}

std::string WatchListSaver::problem() const {
  std::lock_guard lock(state_->mutex);
  return state_->problem;
}

void WatchListSaver::write_waiting(State& state, std::unique_lock<std::mutex>& lock) {
  while (state.waiting && !state.writing) {
    const std::vector<WatchTarget> hosts = std::move(*state.waiting);
    const std::uint32_t retries = state.waiting_retries;
    const std::uint64_t next_id = state.waiting_next_id;
    state.waiting.reset();
    state.writing = true;
    lock.unlock();
    if (state.before_write) state.before_write();
    state.store.save(hosts, retries, next_id);
    lock.lock();
    state.writing = false;
    state.problem = state.store.problem();
    state.idle.notify_all();
  }
}

std::uint32_t WatchListSaver::retries() const {
  std::lock_guard lock(state_->mutex);
  return state_->store.retries();
}

std::uint64_t WatchListSaver::next_id() const {
  std::lock_guard lock(state_->mutex);
  return state_->store.next_id();
}

void WatchListSaver::save(std::vector<WatchTarget> hosts, TaskContext& ctx, std::uint32_t retries,
                          std::uint64_t next_id) {
  std::lock_guard lock(state_->mutex);
  state_->waiting = std::move(hosts);
  state_->waiting_retries = retries;
  state_->waiting_next_id = next_id;
  if (state_->scheduled) return;  // the job under way takes it after its write
  state_->scheduled = true;
  std::weak_ptr<TaskContext> viewer = ctx.handle();
  // Writes until nothing is waiting; a changed problem line asks for a repaint.
  std::function<void()> job = [state = state_, viewer] {
    bool changed = false;
    {
      std::unique_lock job_lock(state->mutex);
      const std::string before = state->problem;
      write_waiting(*state, job_lock);
      state->scheduled = false;
      changed = state->problem != before;
    }
    if (auto c = viewer.lock(); c && changed) c->request_repaint();
  };
  ctx.spawn(save_on_pool(ctx.runtime(), std::move(job)));
}

void WatchListSaver::flush() {
  std::unique_lock lock(state_->mutex);
  state_->idle.wait(lock, [&] { return !state_->writing; });
  // A job dropped by a runtime shut down first never runs: its list is
  // written here.
  write_waiting(*state_, lock);
}

}  // namespace selvaro

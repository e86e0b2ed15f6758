#include "core/runtime.hpp"

#include <algorithm>
#include <exception>
#include <system_error>

namespace selvaro {

Runtime::Runtime(Key, unsigned workers)
    : io_(static_cast<int>(workers)),
      work_(io_.get_executor()),
      serial_work_(serial_.get_executor()),
      blocking_(),
      blocking_work_(blocking_.get_executor()) {}

std::unique_ptr<Runtime> Runtime::create(std::string& error, unsigned workers) {
  // One worker per core: the probes' waits happen in the reactor or on the
  // blocking pool, never on a worker.
  if (workers == 0) workers = std::max(2u, std::thread::hardware_concurrency());
  try {
    auto rt = std::make_unique<Runtime>(Key{}, workers);
    for (unsigned i = 0; i < workers; ++i)
      rt->workers_.emplace_back([io = &rt->io_] { io->run(); });
    rt->serial_thread_ = std::thread([io = &rt->serial_] { io->run(); });
    return rt;
  } catch (const std::exception& e) {
    error = e.what();
    return nullptr;
  }
}

void Runtime::grow_blocking_pool() {
  blocking_busy_.fetch_add(1);
  const std::lock_guard lock(blocking_mutex_);
  // Read under the lock: calls counted by other threads meanwhile get their
  // thread here too, so every waiting call has one.
  const unsigned wanted = std::min(blocking_busy_.load(), kBlockingThreads);
  while (!stopping_.load() && blocking_threads_.size() < wanted) {
    try {
      blocking_threads_.emplace_back([io = &blocking_] { io->run(); });
    } catch (const std::system_error&) {
      return;  // no thread to spare: the call waits for a running one
    }
  }
}

unsigned Runtime::blocking_threads() const {
  const std::lock_guard lock(blocking_mutex_);
  return static_cast<unsigned>(blocking_threads_.size());
}

void Runtime::shutdown() {
  if (stopping_.exchange(true)) return;
  work_.reset();
  io_.stop();
  for (auto& t : workers_) t.join();
  workers_.clear();
  serial_work_.reset();
  serial_.stop();
  if (serial_thread_.joinable()) serial_thread_.join();
  blocking_work_.reset();
  blocking_.stop();
  // No thread is added once stopping_ is set; joined outside the lock.
  std::vector<std::thread> threads;
  {
    const std::lock_guard lock(blocking_mutex_);
    threads.swap(blocking_threads_);
  }
  for (auto& t : threads) t.join();
}

Runtime::~Runtime() {
  shutdown();
  // The io_context's destructor destroys the frames of dropped tasks, which
  // releases their references to shared values.
}

}  // namespace selvaro

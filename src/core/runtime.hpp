// The asynchronous runtime: worker threads running an io_context, one thread
// of its own for runs made of many small tasks, and a pool for blocking calls.
#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/use_awaitable.hpp>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

namespace selvaro {

class Runtime {
 public:
  // A scan runs up to 100 blocking probes and lookups at once; the pool must
  // not serialise them. Its threads start on demand, up to this bound.
  static constexpr unsigned kBlockingThreads = 128;

  // Starts the threads. On failure returns null and sets `error`.
  static std::unique_ptr<Runtime> create(std::string& error, unsigned workers = 0);

  struct Key {
    explicit Key() = default;
  };
  Runtime(Key, unsigned workers);  // use create()

  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;
  ~Runtime();

  asio::any_io_executor executor() { return io_.get_executor(); }
  asio::io_context& io() { return io_; }
  // One thread with its own reactor, for a run whose tasks hand their
  // answers to each other thousands of times a second (a scan): on one
  // thread nothing moves between cores and no worker is woken for it.
  asio::any_io_executor serial_executor() { return serial_.get_executor(); }

  // Runs `f` on the blocking pool; the awaiting task holds no worker meanwhile.
  // Pass a named callable (`auto job = …; co_await run_blocking(std::move(job))`)
  // when it owns resources: GCC 12 destroys a temporary inside a co_await
  // expression twice.
  template <class F>
  asio::awaitable<std::invoke_result_t<F>> run_blocking(F f) {
    // Deliberately not a coroutine itself (GCC 12 destroys temporaries passed
    // into a coroutine from a co_await expression twice).
    grow_blocking_pool();
    return asio::co_spawn(blocking_.get_executor(), invoke_once(std::move(f), blocking_busy_),
                          asio::use_awaitable);
  }

  // Runs `f`, which stays in the awaiting frame, on the blocking pool: only a
  // pointer travels. The one safe way to hand over a callable that owns
  // resources without naming a copy first (GCC 12 destroys a non-trivial
  // temporary inside a co_await operand twice). The awaiting frame outlives
  // the call: even a shut-down destroys it only after the pool joined.
  template <class F>
  asio::awaitable<std::invoke_result_t<F&>> run_blocking_ref(F& f) {
    return run_blocking([fn = &f] { return (*fn)(); });
  }

  // Threads the blocking pool has started so far.
  unsigned blocking_threads() const;

  // True once shut-down has begun; long blocking calls poll it to give up early.
  bool stopping() const { return stopping_.load(); }
  const std::atomic<bool>& stopping_flag() const { return stopping_; }

  // Stops the runtime: pending tasks are dropped at their next suspension
  // point, calls already running finish, all threads are joined. Idempotent.
  void shutdown();

 private:
  // A coroutine function, not a lambda: GCC 12 frees a coroutine lambda's
  // captures twice when the lambda is handed to co_spawn.
  template <class F>
  static asio::awaitable<std::invoke_result_t<F>> invoke_once(F f, std::atomic<unsigned>& busy) {
    // Counted from submission until the call has returned.
    struct Done {
      std::atomic<unsigned>& busy;
      ~Done() { busy.fetch_sub(1); }
    } done{busy};
    co_return f();
  }

  // Counts one more call and starts a thread when every started one is
  // taken, up to kBlockingThreads.
  void grow_blocking_pool();

  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  asio::io_context serial_{1};
  asio::executor_work_guard<asio::io_context::executor_type> serial_work_;
  std::thread serial_thread_;
  asio::io_context blocking_;
  asio::executor_work_guard<asio::io_context::executor_type> blocking_work_;
  std::atomic<unsigned> blocking_busy_{0};
  mutable std::mutex blocking_mutex_;
  std::vector<std::thread> blocking_threads_;
  std::vector<std::thread> workers_;
  std::atomic<bool> stopping_{false};
};

}  // namespace selvaro

#include "core/fifo_semaphore.hpp"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_awaitable.hpp>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace selvaro {
namespace {

struct Record {
  std::mutex mutex;
  std::vector<int> order;
  std::atomic<int> holding{0};
  std::atomic<int> peak{0};
  std::atomic<int> done{0};
};

asio::awaitable<void> worker(int number, std::shared_ptr<FifoSemaphore> semaphore,
                             std::shared_ptr<Record> record) {
  auto permit = co_await semaphore->acquire();
  {
    std::lock_guard lock(record->mutex);
    record->order.push_back(number);
  }
  const int now = ++record->holding;
  int seen = record->peak.load();
  while (now > seen && !record->peak.compare_exchange_weak(seen, now)) {
  }
  asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::milliseconds(2));
  co_await timer.async_wait(asio::use_awaitable);
  --record->holding;
  ++record->done;
}

// Holds every permit for a while, so that all workers queue up behind it.
asio::awaitable<void> hold_all(std::shared_ptr<FifoSemaphore> semaphore, int permits,
                               std::shared_ptr<bool> holding) {
  std::vector<FifoSemaphore::Permit> held;
  for (int i = 0; i < permits; ++i) held.push_back(co_await semaphore->acquire());
  *holding = true;
  asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::milliseconds(20));
  co_await timer.async_wait(asio::use_awaitable);
}

// Waiters get their permits in the order they asked, never more than the
// permits at once.
TEST(FifoSemaphore, ServesWaitersInOrderWithinTheLimit) {
  asio::io_context io;
  const auto semaphore = std::make_shared<FifoSemaphore>(io.get_executor(), 3);
  const auto record = std::make_shared<Record>();
  constexpr int kWorkers = 40;
  // One thread: each task runs up to its first wait in spawn order, so the
  // queue order is the spawn order.
  const auto holding = std::make_shared<bool>(false);
  asio::co_spawn(io, hold_all(semaphore, 3, holding), asio::detached);
  while (!*holding) io.run_one();
  for (int i = 0; i < kWorkers; ++i)
    asio::co_spawn(io, worker(i, semaphore, record), asio::detached);
  io.run();

  ASSERT_EQ(record->done, kWorkers);
  std::vector<int> expected(kWorkers);
  for (int i = 0; i < kWorkers; ++i) expected[i] = i;
  EXPECT_EQ(record->order, expected);
  EXPECT_EQ(record->peak, 3);
}

// Permits given back from many threads at once are all counted.
TEST(FifoSemaphore, ReleasesFromManyThreads) {
  asio::thread_pool pool(4);
  const auto semaphore = std::make_shared<FifoSemaphore>(pool.get_executor(), 5);
  const auto record = std::make_shared<Record>();
  constexpr int kWorkers = 200;
  for (int i = 0; i < kWorkers; ++i)
    asio::co_spawn(pool, worker(i, semaphore, record), asio::detached);
  pool.wait();
  EXPECT_EQ(record->done, kWorkers);
  EXPECT_LE(record->peak, 5);
  EXPECT_GE(record->peak, 1);
}

}  // namespace
}  // namespace selvaro

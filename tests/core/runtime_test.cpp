#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "core/runtime.hpp"
#include "core/shared.hpp"
#include "core/task_context.hpp"
#include "support/runtime.hpp"
#include "support/wait.hpp"

namespace selvaro {
namespace {

using namespace std::chrono_literals;

// The pool starts no thread before it is needed, then as many as calls
// wait at once, never more than its bound.
TEST(Runtime, BlockingPoolRuns128CallsAtOnce) {
  auto rt = testing::make_runtime();
  EXPECT_EQ(rt->blocking_threads(), 0u);
  constexpr int kCalls = 128;
  std::mutex m;
  std::condition_variable cv;
  int arrived = 0;
  auto done = make_shared_value<int>(0);
  for (int i = 0; i < kCalls; ++i) {
    asio::co_spawn(
        rt->executor(),
        [&, done]() -> asio::awaitable<void> {
          const bool all_met = co_await rt->run_blocking([&] {
            // Every call waits until all of them run at the same time.
            std::unique_lock lock(m);
            ++arrived;
            cv.notify_all();
            return cv.wait_for(lock, 10s, [&] { return arrived == kCalls; });
          });
          done->with([&](int& d) { d += all_met ? 1 : 0; });
        },
        asio::detached);
  }
  testing::wait_until([&] { return done->copy() >= kCalls; }, 10s, {}, 10ms);
  EXPECT_EQ(done->copy(), kCalls);
  EXPECT_EQ(rt->blocking_threads(), Runtime::kBlockingThreads);
  // More calls after these: the started threads serve them.
  auto more = make_shared_value<int>(0);
  for (int i = 0; i < 50; ++i) {
    asio::co_spawn(
        rt->executor(),
        [&rt, more]() -> asio::awaitable<void> {
          co_await rt->run_blocking([] { std::this_thread::sleep_for(1ms); });
          more->with([](int& d) { ++d; });
        },
        asio::detached);
  }
  testing::wait_until([&] { return more->copy() >= 50; }, 10s, {}, 10ms);
  EXPECT_EQ(more->copy(), 50);
  EXPECT_EQ(rt->blocking_threads(), Runtime::kBlockingThreads);
}

// Arguments, not lambda captures: a coroutine lambda's captures die with the
// lambda object, the parameters live in the coroutine frame.
asio::awaitable<void> set_after(Shared<int> value, std::chrono::milliseconds delay) {
  asio::steady_timer t(co_await asio::this_coro::executor, delay);
  co_await t.async_wait(asio::use_awaitable);
  value->set(1);
}

TEST(Runtime, ShutdownDropsPendingTasksAndKeepsSharedValuesAlive) {
  for (const bool serial : {false, true}) {
    SCOPED_TRACE(serial ? "on the single thread" : "on the workers");
    auto rt = testing::make_runtime();
    auto value = make_shared_value<int>(0);
    std::weak_ptr<Guarded<int>> watch = value;
    auto ctx = std::make_shared<TaskContext>(*rt);
    // Must never set: dropped while it waits.
    if (serial) {
      ctx->spawn_serial(set_after(value, 200ms));
    } else {
      ctx->spawn(set_after(value, 200ms));
    }
    value.reset();
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(watch.expired()) << "the waiting task still holds the value";
    const auto start = std::chrono::steady_clock::now();
    rt->shutdown();
    // A liveness bound only: the value staying 0 below shows the task was dropped.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    EXPECT_TRUE(rt->stopping());
    std::this_thread::sleep_for(250ms);
    if (auto v = watch.lock()) {
      EXPECT_EQ(v->copy(), 0);
    }
    rt.reset();  // destroys the dropped task's frame
    EXPECT_TRUE(watch.expired());
  }
}

asio::awaitable<void> note_threads(Runtime& r, Shared<std::set<std::thread::id>> seen,
                                   Shared<int> done) {
  for (int i = 0; i < 20; ++i) {
    seen->with([](auto& ids) { ids.insert(std::this_thread::get_id()); });
    auto job = [] { std::this_thread::sleep_for(1ms); };
    co_await r.run_blocking(std::move(job));
  }
  done->with([](int& n) { ++n; });
}

// A scan's tasks pass answers to each other thousands of times a second:
// on the single thread they stay on it, also after a blocking call.
TEST(Runtime, SerialTasksStayOnOneThread) {
  auto rt = testing::make_runtime();
  auto ctx = std::make_shared<TaskContext>(*rt);
  auto seen = make_shared_value<std::set<std::thread::id>>();
  auto done = make_shared_value<int>(0);
  for (int i = 0; i < 8; ++i) ctx->spawn_serial(note_threads(*rt, seen, done));
  ASSERT_TRUE(testing::wait_until([&] { return done->copy() == 8; }, 10s));
  rt->shutdown();
  const auto ids = seen->copy();
  EXPECT_EQ(ids.size(), 1u);
  EXPECT_FALSE(ids.contains(std::this_thread::get_id()));
}

asio::awaitable<void> join_on_pool(Runtime& r, Shared<std::string> out) {
  std::string text(100, 'x');  // heap-allocated, freed by the callable's destructor
  std::vector<std::string> words{"a", "b"};
  // Named, not a temporary inside the co_await: GCC 12 destroys such
  // temporaries twice.
  auto job = [text, words] { return text + words[1]; };
  out->set(co_await r.run_blocking(std::move(job)));
}

TEST(Runtime, BlockingCallsOwnTheirCapturesOnce) {
  auto rt = testing::make_runtime();
  auto result = make_shared_value<std::string>();
  asio::co_spawn(rt->executor(), join_on_pool(*rt, result), asio::detached);
  testing::wait_until([&] { return !result->copy().empty(); }, 5s, {}, 10ms);
  EXPECT_EQ(result->copy(), std::string(100, 'x') + "b");
}

}  // namespace
}  // namespace selvaro

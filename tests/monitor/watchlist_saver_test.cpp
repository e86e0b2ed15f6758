// Saving the watch list on the blocking pool: the caller never waits for the
// disk, one write at a time, the newest list wins, and the last list asked
// for is on disk when the saver goes away.
#include "monitor/watchlist_saver.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "support/runtime.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"

namespace selvaro {
namespace {

using namespace std::chrono_literals;
using testing::TempDir;

// Holds every write until opened, as a slow or busy disk would, and counts
// the writes and the threads they run on.
class SlowDisk {
 public:
  std::function<void()> hook() {
    return [this] {
      std::unique_lock lock(mutex_);
      threads_.insert(std::this_thread::get_id());
      ++writes_;
      max_at_once_ = std::max(max_at_once_, ++at_once_);
      changed_.notify_all();
      changed_.wait_for(lock, 10s, [&] { return open_; });
      --at_once_;
    };
  }
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  bool wait_writes(int n) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 10s, [&] { return writes_ >= n; });
  }
  int writes() const {
    std::lock_guard lock(mutex_);
    return writes_;
  }
  int max_at_once() const {
    std::lock_guard lock(mutex_);
    return max_at_once_;
  }
  std::set<std::thread::id> threads() const {
    std::lock_guard lock(mutex_);
    return threads_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
  int writes_ = 0;
  int at_once_ = 0;
  int max_at_once_ = 0;
  std::set<std::thread::id> threads_;
};

std::vector<WatchTarget> list_of(int n) {
  std::vector<WatchTarget> out;
  for (int i = 0; i < n; ++i) out.push_back({"Host " + std::to_string(i), "198.18.0.1", "N/A"});
  return out;
}

// How long `f` took.
template <class F>
std::chrono::milliseconds timed(F f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               start);
}

TEST(WatchListSaver, SavesOffTheCallersThreadOneAtATimeAndTheNewestListWins) {
  TempDir dir;
  const auto file = dir / "selvaro" / "watchlist.json";
  auto runtime = testing::make_runtime();
  auto ctx = std::make_shared<TaskContext>(*runtime);
  SlowDisk disk;
  {
    WatchListSaver saver(WatchListStore(file), disk.hook());
    // The disk hangs until opened below: a save that waited for it would not
    // return at all, so the bound only has to be loose enough for a busy machine.
    EXPECT_LT(timed([&] { saver.save(list_of(1), *ctx); }), 2s) << "the disk is not waited for";
    ASSERT_TRUE(disk.wait_writes(1));  // the first write hangs on the disk
    // Adds and deletes meanwhile: each returns at once, each replaces the one before.
    for (int n = 2; n <= 5; ++n) EXPECT_LT(timed([&] { saver.save(list_of(n), *ctx); }), 2s) << n;
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(disk.writes(), 1) << "no second write while one runs";
    disk.open();
    ASSERT_TRUE(disk.wait_writes(2));
    saver.flush();
    EXPECT_EQ(disk.writes(), 2) << "the first list, then the newest; those between are skipped";
    EXPECT_EQ(WatchListStore(file).load(), list_of(5));
    EXPECT_EQ(saver.problem(), "");
    EXPECT_EQ(ctx->repaint_requests(), 0u) << "the problem line did not change";
  }
  EXPECT_EQ(disk.writes(), 2) << "nothing left to write at the end";
  EXPECT_EQ(disk.max_at_once(), 1);
  EXPECT_FALSE(disk.threads().count(std::this_thread::get_id())) << "written on the pool";
  runtime->shutdown();
}

TEST(WatchListSaver, TheLastListIsOnDiskWhenTheSaverGoesAway) {
  struct Case {
    const char* what;
    bool runtime_gone_first;  // the pool's job is dropped before it runs
  };
  const Case cases[] = {{"a write under way and a list waiting", false},
                        {"the runtime shut down before the job ran", true}};
  for (const auto& c : cases) {
    TempDir dir;
    const auto file = dir / "watchlist.json";
    auto runtime = testing::make_runtime();
    auto ctx = std::make_shared<TaskContext>(*runtime);
    SlowDisk disk;
    auto saver = std::make_unique<WatchListSaver>(WatchListStore(file), disk.hook());
    if (c.runtime_gone_first) {
      runtime->shutdown();
      disk.open();
      saver->save(list_of(3), *ctx);
      saver.reset();
    } else {
      saver->save(list_of(1), *ctx);
      ASSERT_TRUE(disk.wait_writes(1));
      saver->save(list_of(3), *ctx);
      // The end of the program meanwhile: it waits for the write under way.
      std::thread closing([&] { saver.reset(); });
      std::this_thread::sleep_for(100ms);
      EXPECT_TRUE(WatchListStore(file).load().empty()) << c.what << ": still held";
      disk.open();
      closing.join();
    }
    EXPECT_EQ(WatchListStore(file).load(), list_of(3)) << c.what;
    runtime->shutdown();
  }
}

}  // namespace
}  // namespace selvaro

// Saving the watch list without holding up the GUI: each save runs on the
// runtime's blocking pool, one at a time, and the newest list wins.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "monitor/watchlist_store.hpp"

namespace selvaro {

class TaskContext;

class WatchListSaver {
 public:
  // `before_write` runs on the writing thread before each write (tests hold
  // a write there).
  explicit WatchListSaver(WatchListStore store, std::function<void()> before_write = {});
  // Waits for a write under way and writes a list still waiting, on the
  // calling thread: the last list asked for is on disk afterwards.
  ~WatchListSaver();
  WatchListSaver(const WatchListSaver&) = delete;
  WatchListSaver& operator=(const WatchListSaver&) = delete;

  // Reads the file; before any save (GUI thread, at start).
  std::vector<WatchTarget> load();

  // Returns at once. While a write runs, later lists replace each other and
  // only the last is written after it; `ctx` is asked for a repaint when the
  // problem line changed.
  void save(std::vector<WatchTarget> hosts, TaskContext& ctx, std::uint32_t retries = 1,
            std::uint64_t next_id = 0);
  // The retries the load found.
  std::uint32_t retries() const;
  // The next identity the load found (0: none kept).
  std::uint64_t next_id() const;

  // Writes what is waiting and returns when nothing is being written.
  void flush();

  // The store's problem line after the last write (or the load).
  std::string problem() const;

 private:
  struct State {
    explicit State(WatchListStore s) : store(std::move(s)) {}
    mutable std::mutex mutex;
    std::condition_variable idle;
    WatchListStore store;  // used by one writer at a time (`writing`)
    std::function<void()> before_write;
    std::optional<std::vector<WatchTarget>> waiting;
    std::uint32_t waiting_retries = 1;
    std::uint64_t waiting_next_id = 0;
    bool scheduled = false;  // a job on the pool will look at `waiting`
    bool writing = false;
    std::string problem;
  };
  static void write_waiting(State& state, std::unique_lock<std::mutex>& lock);

  std::shared_ptr<State> state_;
};

}  // namespace selvaro

// The monitor tab's state: its inputs, the watch list and its loop.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/run_guard.hpp"
#include "core/shared.hpp"
#include "monitor/monitored_host.hpp"
#include "monitor/wake_host.hpp"
#include "monitor/watchlist_saver.hpp"
#include "monitor/watchlist_store.hpp"

namespace selvaro {

struct MonitorState {
  // `watchlist_file`: where the list is kept between runs; nothing keeps it
  // in memory only.
  explicit MonitorState(std::optional<std::filesystem::path> watchlist_file = std::nullopt)
      : watchlist_saver(WatchListStore(std::move(watchlist_file))) {}

  std::string name;  // the add row's inputs
  std::string ip;
  Shared<std::vector<MonitoredHost>> hosts = make_shared_value<std::vector<MonitoredHost>>();
  // The monitoring loop, one at a time: running is the user's wish.
  RunGuard loop{RunGuard::Policy::OneAtATime};
  std::uint64_t next_host_id = 1;         // GUI thread only
  std::optional<WakeNotice> wake_notice;  // the last "Wecken", GUI thread only
  // The watch list's file, saved on add and delete off the GUI thread; the
  // last list asked for is written before the state goes away.
  WatchListSaver watchlist_saver;
};

}  // namespace selvaro

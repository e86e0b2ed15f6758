// The monitor tab's state: its inputs, the watch list and its loop.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/run_guard.hpp"
#include "core/shared.hpp"
#include "monitor/checks/web.hpp"
#include "monitor/loss_rule_store.hpp"
#include "monitor/monitor_journal.hpp"
#include "monitor/monitored_host.hpp"
#include "monitor/wake_host.hpp"
#include "monitor/watchlist_saver.hpp"
#include "monitor/watchlist_store.hpp"

namespace selvaro {

struct MonitorState {
  // `watchlist_file`: where the list is kept between runs; `state_folder`:
  // where the outage log and the figures are kept. Nothing keeps it in
  // memory only.
  explicit MonitorState(std::optional<std::filesystem::path> watchlist_file = std::nullopt,
                        std::optional<std::filesystem::path> state_folder = std::nullopt)
      : loss_rule_store(std::make_shared<LossRuleStore>(loss_rule_path(watchlist_file))),
        watchlist_saver(WatchListStore(std::move(watchlist_file))),
        journal(std::make_shared<MonitorJournal>(std::move(state_folder))) {}
  // Its end writes nothing of its own (the program's end calls
  // save_monitor_on_exit()); the watch list's saver still writes a list
  // waiting to be saved as it goes.
  MonitorState(const MonitorState&) = delete;
  MonitorState& operator=(const MonitorState&) = delete;

  std::string name;  // the add row's inputs
  std::string ip;
  CheckInput check;
  Shared<std::vector<MonitoredHost>> hosts = make_shared_value<std::vector<MonitoredHost>>();
  // The monitoring loop, one at a time: running is the user's wish.
  RunGuard loop{RunGuard::Policy::OneAtATime};
  std::uint64_t next_host_id = 1;  // GUI thread only
  // Failed cycles in a row before a host is reported offline; the loop reads
  // it at each cycle, the GUI writes it.
  std::shared_ptr<std::atomic<std::uint32_t>> retries =
      std::make_shared<std::atomic<std::uint32_t>>(1);
  // The loss rule; the loop reads it at each cycle, the GUI writes it.
  Shared<LossAlertRule> loss_rule = make_shared_value<LossAlertRule>();
  std::optional<WakeNotice> wake_notice;  // the last "Wecken", GUI thread only
  // Where the pool leaves a "Wecken"'s outcome for the next frame to show.
  Shared<std::optional<WakeNotice>> wake_sent = make_shared_value<std::optional<WakeNotice>>();
  // Where the pool leaves the add row's certificate reading for the next frame.
  Shared<std::optional<CertificateReading>> pin_read =
      make_shared_value<std::optional<CertificateReading>>();
  // The loop learned a host's hardware address or gave a certificate
  // notice: the list is saved again.
  std::shared_ptr<std::atomic<bool>> addresses_learned = std::make_shared<std::atomic<bool>>(false);
  // The loss rule's file, beside the watch list's.
  std::shared_ptr<LossRuleStore> loss_rule_store;
  // The watch list's file, saved on add and delete off the GUI thread; the
  // last list asked for is written before the state goes away.
  WatchListSaver watchlist_saver;
  std::shared_ptr<MonitorJournal> journal;
};

}  // namespace selvaro

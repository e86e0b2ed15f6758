// The monitoring loop: checks every watched host in cycles, raises one
// desktop notification per outage and one when the host is back, and keeps
// the outages and figures in the journal.
#pragma once

#include <asio/awaitable.hpp>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/run_guard.hpp"
#include "core/shared.hpp"
#include "monitor/check_spec.hpp"
#include "monitor/loss_alert.hpp"
#include "monitor/monitor_settings.hpp"
#include "monitor/monitored_host.hpp"

namespace selvaro {

class Runtime;

class MonitorJournal;

// What the loop shares with the tab beyond the list.
struct MonitorLinks {
  // Failed cycles in a row before a host counts as down (the list's
  // setting, read at each cycle); null: 1.
  std::shared_ptr<const std::atomic<std::uint32_t>> retries;
  // Where outages and figures are kept; null keeps nothing.
  std::shared_ptr<MonitorJournal> journal;
  // Set when the loop learned the hardware address of a host (an on-link
  // host whose entry the kernel confirmed since its last answer, where it
  // had none or another), or moved on the certificate notices a host was
  // given, for the list to be saved.
  std::shared_ptr<std::atomic<bool>> addresses_learned;
  // The loss rule (read at each cycle); null: off.
  Shared<LossAlertRule> loss_rule;
};

// Sets the running flag and makes sure exactly one loop serves it: a loop
// still finishing after a stop carries on, otherwise a new one is spawned.
// True when a new loop was spawned.
bool start_monitor_loop(const RunGuard& guard, Shared<std::vector<MonitoredHost>> hosts,
                        TaskContext& ctx, MonitorSettings settings = {}, MonitorLinks links = {});

// The loop task. Ends when it finds the running flag cleared at the start of
// a cycle, unless a start came in meanwhile.
asio::awaitable<void> run_monitor(RunGuard::Run run, Shared<std::vector<MonitoredHost>> hosts,
                                  MonitorSettings settings, MonitorLinks links = {});

// Checks every host of `hosts` by its check's kind, up to
// settings.probes_at_once at a time, each address and check once however
// often it is listed; the results in list order.
asio::awaitable<std::vector<CheckResult>> check_all_hosts(const std::vector<MonitoredHost>& hosts,
                                                          Runtime& runtime,
                                                          MonitorSettings settings);

// A cycle's checked copy of the list, indexed by entry id.
class CycleOutcome {
 public:
  explicit CycleOutcome(std::vector<MonitoredHost> checked);
  // Stores the checked states into the list as it is now: entries added
  // meanwhile keep theirs, entries deleted meanwhile stay deleted, `name`
  // and `ip` are never touched, and `mac` only by a confirmed address the
  // cycle learned (the one it replaced goes to `replaced_mac`).
  void merge_into(std::vector<MonitoredHost>& current) const;

 private:
  std::vector<MonitoredHost> checked_;
  std::unordered_map<std::uint64_t, std::size_t> index_;
};

// "Host {name} ({ip}) ist nicht erreichbar!" (a web host's URL in place of
// the address), and the reason in brackets
// where the check gives one worth telling (never for ping/port).
std::string offline_alert_body(std::string_view name, std::string_view ip,
                               const CheckReason& reason = {});
// "Host {name} ({ip}) ist nach 12 min 5 s wieder erreichbar".
std::string recovery_body(std::string_view name, std::string_view ip, std::int64_t outage_ms);

inline constexpr std::string_view kOfflineAlertSummary = "Host Offline Warnung!";
inline constexpr std::string_view kRecoverySummary = "Host wieder online";

}  // namespace selvaro

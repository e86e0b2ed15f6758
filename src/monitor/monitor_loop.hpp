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
#include "monitor/monitored_host.hpp"
#include "net/probe_result.hpp"

namespace selvaro {

class Runtime;

class MonitorJournal;

struct MonitorSettings {
  std::uint64_t icmp_timeout_ms = 800;
  std::chrono::milliseconds tcp_timeout{500};
  std::chrono::milliseconds pause{3000};
  std::chrono::milliseconds notify_limit{1000};
  // Hosts probed at the same time within a cycle: a silent host costs its
  // limits once per cycle, not once per host, and up to this many silent
  // hosts still fit into one host's limits (each holds a pool thread for its
  // echo wait).
  std::size_t probes_at_once = 64;
  // How often the counted figures are written while the loop runs.
  std::chrono::milliseconds figures_every{60'000};
};

// What the loop shares with the tab beyond the list.
struct MonitorLinks {
  // Failed cycles in a row before a host counts as down (the list's
  // setting, read at each cycle); nothing: 1.
  std::shared_ptr<const std::atomic<std::uint32_t>> retries;
  // Where outages and figures are kept; nothing keeps nothing.
  std::shared_ptr<MonitorJournal> journal;
  // Set when the loop learned the hardware address of a host (an on-link
  // host whose entry the kernel confirmed since its last answer, where it
  // had none or another), for the list to be saved.
  std::shared_ptr<std::atomic<bool>> addresses_learned;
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

// One check of an address text: ICMP echo on the blocking pool, then a TCP
// connect to `port`. The time to the answer when the host answered; no
// answer when it did not or when the text is not an address (then nothing is
// sent); no_descriptor when a probe could not be made for want of a
// descriptor and the other did not answer: no check at all.
asio::awaitable<ProbeResult> check_host(std::string ip, std::uint16_t port, Runtime& runtime,
                                        MonitorSettings settings);

// Checks every host of `hosts`, up to settings.probes_at_once at a time, each
// address and port once however often it is listed; the results in list order.
asio::awaitable<std::vector<ProbeResult>> check_all_hosts(const std::vector<MonitoredHost>& hosts,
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

std::string offline_alert_body(std::string_view name, std::string_view ip);
// "Host {name} ({ip}) ist nach 12 min 5 s wieder erreichbar".
std::string recovery_body(std::string_view name, std::string_view ip, std::int64_t outage_ms);

inline constexpr std::string_view kOfflineAlertSummary = "Host Offline Warnung!";
inline constexpr std::string_view kRecoverySummary = "Host wieder online";

}  // namespace selvaro

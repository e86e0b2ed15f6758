// The monitoring loop: checks every watched host in cycles and raises one
// desktop notification per outage.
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

namespace selvaro {

class Runtime;

struct MonitorSettings {
  std::uint64_t icmp_timeout_ms = 800;
  std::uint16_t tcp_port = 80;
  std::chrono::milliseconds tcp_timeout{500};
  std::chrono::milliseconds pause{3000};
  std::chrono::milliseconds notify_limit{1000};
};

// Sets the running flag and makes sure exactly one loop serves it: a loop
// still finishing after a stop carries on, otherwise a new one is spawned.
// True when a new loop was spawned.
bool start_monitor_loop(const RunGuard& guard, Shared<std::vector<MonitoredHost>> hosts,
                        TaskContext& ctx, MonitorSettings settings = {});

// The loop task. Ends when it finds the running flag cleared at the start of
// a cycle, unless a start came in meanwhile.
asio::awaitable<void> run_monitor(RunGuard::Run run, Shared<std::vector<MonitoredHost>> hosts,
                                  MonitorSettings settings);

// One check of an address text: ICMP echo on the blocking pool, then a TCP
// connect. The time to the answer when the host answered; nothing when it
// did not or when the text is not an address (then nothing is sent).
asio::awaitable<std::optional<std::chrono::microseconds>> check_host(std::string ip,
                                                                     Runtime& runtime,
                                                                     MonitorSettings settings);

// A cycle's checked copy of the list, indexed by entry id.
class CycleOutcome {
 public:
  explicit CycleOutcome(std::vector<MonitoredHost> checked);
  // Stores the checked states into the list as it is now: entries added
  // meanwhile keep theirs, entries deleted meanwhile stay deleted, and
  // `name`, `ip` and `mac` are never touched.
  void merge_into(std::vector<MonitoredHost>& current) const;

 private:
  std::vector<MonitoredHost> checked_;
  std::unordered_map<std::uint64_t, std::size_t> index_;
};

std::string offline_alert_body(std::string_view name, std::string_view ip);

inline constexpr std::string_view kOfflineAlertSummary = "Host Offline Warnung!";

}  // namespace selvaro

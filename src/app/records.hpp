// The shared records of the application state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/millis.hpp"
#include "monitor/latency_history.hpp"

namespace selvaro {

enum class AppTab : std::uint8_t { Scanner, Monitor, System, Downloader };

// One finding of the scanner. Field order is the key order of the JSON export.
struct ScanResult {
  std::string ip;
  std::string mac;
  std::string hostname;
  std::uint16_t port = 0;  // 0 marks an ICMP finding
  std::string status;
  Millis latency_ms = 0;

  bool operator==(const ScanResult&) const = default;
};

// One watched host.
struct MonitoredHost {
  std::string name;
  std::string ip;
  std::string mac;
  bool is_online = false;
  bool notified = false;
  std::optional<Millis> latency_ms;
  // Stable identity, assigned when the host is added, so that a monitoring
  // cycle's results can be merged into a list edited meanwhile.
  std::uint64_t id = 0;
  // The last results of the monitoring loop; only the loop writes it.
  LatencyHistory history;

  bool operator==(const MonitoredHost&) const = default;
};

}  // namespace selvaro

// One watched host.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/millis.hpp"
#include "monitor/latency_history.hpp"

namespace selvaro {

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

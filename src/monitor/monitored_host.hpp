// One watched host and its monitoring state.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "core/millis.hpp"
#include "monitor/availability.hpp"
#include "monitor/latency_band.hpp"
#include "monitor/latency_history.hpp"
#include "monitor/loss_alert.hpp"
#include "monitor/watch_target.hpp"

namespace selvaro {

// One outage as the row's tooltip lists it; times in milliseconds since the epoch.
struct OutageSpan {
  std::int64_t start_ms = 0;
  std::optional<std::int64_t> end_ms;  // null: still open, or its end is unknown
  bool end_unknown = false;            // the program or the loop ended during it

  bool operator==(const OutageSpan&) const = default;
};

// The last few outages, newest last; a fixed array, so that copying a host
// list costs no allocation.
struct RecentOutages {
  static constexpr std::size_t kCapacity = 5;
  std::array<OutageSpan, kCapacity> spans{};
  std::size_t size = 0;

  void push(const OutageSpan& span);
  // The newest one, to close it; null when there is none.
  OutageSpan* last() { return size == 0 ? nullptr : &spans[size - 1]; }

  bool operator==(const RecentOutages&) const = default;
};

// A watched host with what the monitoring loop found out about it; only the
// part it inherits is kept in the list's file.
struct MonitoredHost : WatchTarget {
  bool is_online = false;
  bool notified = false;
  std::optional<Millis> latency_ms;
  // The last results of the monitoring loop; only the loop writes it.
  LatencyHistory history;
  // Failed cycles in a row; the host counts as down after the list's retries.
  std::uint32_t failures = 0;
  // When the current run of failed checks began (ms since the epoch).
  std::optional<std::int64_t> down_since_ms{};
  AvailabilityCounts counts{};
  RecentOutages outages{};
  // The address `mac` replaced when the kernel confirmed a different one
  // for the host (another device took its address), for the row's tooltip;
  // empty otherwise. Not kept in the list's file.
  std::string replaced_mac{};
  // Why the last check found what it found.
  CheckReason reason{};
  // Why the last failed check failed, for the row's tooltip.
  CheckReason last_failure{};
  // The server certificate the last https check saw (the last one seen
  // stays while a check gets no handshake done).
  std::optional<LeafCertificate> certificate{};
  // The latency band of the last day; only the loop writes it.
  SharedBand band{};
  LossWatch loss_watch{};

  // The part kept in the list's file.
  const WatchTarget& target() const { return *this; }

  bool operator==(const MonitoredHost&) const = default;
};

}  // namespace selvaro

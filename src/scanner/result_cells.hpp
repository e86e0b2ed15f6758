// Texts of the scan results table's cells and the URL behind its browser button.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/millis.hpp"
#include "scanner/scan_result.hpp"

namespace selvaro {

class MacVendors;

// "Gerät": device_text() with the maker of the hardware address from
// `vendors` (null: none known yet). A random address names no maker.
std::string device_cell_text(const ScanResult& finding, const MacVendors* vendors);

// `text` cut after `max_chars` characters, with "…" in place of the rest;
// unchanged when it is no longer. A long UPnP model name would otherwise
// push the columns after it out of the window.
std::string shortened(std::string_view text, std::size_t max_chars);

// "Port/Typ": the port in decimal; for port 0 "ARP" or "NDP" when the host
// answered only the address resolution, else "ICMP".
std::string port_cell_text(std::uint16_t port, FindingKind kind = FindingKind::Echo);

// "Latenz": "{} ms".
std::string latency_cell_text(Millis latency_ms);

// Ports whose findings offer a browser button: 80, 443 and 8080.
bool is_web_port(std::uint16_t port);

// "{scheme}://{host}:{port}" for a web port (https for 443, http for 80 and
// 8080), an IPv6 address in square brackets; null for any other port.
std::optional<std::string> browser_url(std::string_view ip, std::uint16_t port);

// The browser button's URL of a finding: where its service answered HTTP,
// over TLS or not, that scheme on whatever port; else as for its port above.
std::optional<std::string> browser_url(const ScanResult& finding);

// What a finding's host becomes in the monitor's watch list: named by its
// best_name() when it has one, else by its address; its hardware
// address when it is a real one, else "N/A".
struct WatchEntry {
  std::string name;
  std::string ip;
  std::string mac;

  bool operator==(const WatchEntry&) const = default;
};
WatchEntry watch_entry_of(const ScanResult& finding);

}  // namespace selvaro

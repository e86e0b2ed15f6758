// One finding of the scanner.
#pragma once

#include <cstdint>
#include <string>

#include "core/millis.hpp"

namespace selvaro {

// Status texts of the findings: an open port, an echo answer, and a host
// that answered only the address resolution (port 0, like an echo).
inline constexpr const char* kOpenStatus = "OFFEN";
inline constexpr const char* kEchoStatus = "ICMP PONG";
inline constexpr const char* kArpAnswerStatus = "ARP ANTWORT";
inline constexpr const char* kNdpAnswerStatus = "NDP ANTWORT";

// Field order is the key order of the JSON export (which leaves out `ipv6`).
struct ScanResult {
  std::string ip;
  std::string mac;
  std::string hostname;
  std::uint16_t port = 0;  // 0 marks an ICMP or address-resolution finding
  std::string status;
  Millis latency_ms = 0;
  // The device's IPv6 addresses, found by hardware address when the run
  // looked for IPv6 neighbours: space-separated, empty otherwise.
  std::string ipv6 = {};

  bool operator==(const ScanResult&) const = default;
};

}  // namespace selvaro

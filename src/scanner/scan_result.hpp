// One finding of the scanner.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/millis.hpp"

namespace selvaro {

// Status texts of the findings: an open port, an echo answer, and a host
// that answered only the address resolution (port 0, like an echo).
inline constexpr const char* kOpenStatus = "OFFEN";
inline constexpr const char* kEchoStatus = "ICMP PONG";
inline constexpr const char* kArpAnswerStatus = "ARP ANTWORT";
inline constexpr const char* kNdpAnswerStatus = "NDP ANTWORT";

// A fact a host step found beyond the fixed fields, e.g. {"banner", "SSH-2.0"}:
// the exports and the row's tooltip show it without knowing the step.
struct FindingAttribute {
  std::string key;
  std::string value;

  bool operator==(const FindingAttribute&) const = default;
};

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
  // The step's own facts, in its order; today's steps have none.
  std::vector<FindingAttribute> attributes = {};

  bool operator==(const ScanResult&) const = default;
};

}  // namespace selvaro

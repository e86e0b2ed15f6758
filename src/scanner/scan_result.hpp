// One finding of the scanner.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/millis.hpp"

namespace selvaro {

// What a finding is: an open port, an echo answer, or a host that answered
// only the address resolution (ARP for IPv4, NDP for IPv6; port 0, like an
// echo). finding_text() writes it.
enum class FindingKind : std::uint8_t { OpenPort, Echo, ArpOnly, NdpOnly };

// Whether the run looked up host names: a finding without a name was not
// asked for one (Off) or was asked and none was found (On).
enum class NameLookup : std::uint8_t { Off, On };

// A fact a host step found beyond the fixed fields, e.g. {"banner", "SSH-2.0"}:
// the exports and the row's tooltip show it without knowing the step.
struct FindingAttribute {
  std::string key;
  std::string value;

  bool operator==(const FindingAttribute&) const = default;
};

// The exports and the table write the fields through finding_texts.hpp.
struct ScanResult {
  std::string ip;
  // Null when the host is not on a link of ours or its entry is unknown.
  std::optional<std::string> mac;
  // The reverse name, when the lookup ran and found one.
  std::optional<std::string> hostname;
  NameLookup name_lookup = NameLookup::Off;
  std::uint16_t port = 0;  // 0 marks an ICMP or address-resolution finding
  FindingKind kind = FindingKind::OpenPort;
  Millis latency_ms = 0;
  // The device's IPv6 addresses, found by hardware address when the run
  // looked for IPv6 neighbours: space-separated, empty otherwise.
  std::string ipv6 = {};
  // The step's own facts, in its order; today's steps have none.
  std::vector<FindingAttribute> attributes = {};

  bool operator==(const ScanResult&) const = default;
};

}  // namespace selvaro

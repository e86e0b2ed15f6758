// One finding of the scanner.
#pragma once

#include <cstdint>
#include <string>

#include "core/millis.hpp"

namespace selvaro {

// Field order is the key order of the JSON export.
struct ScanResult {
  std::string ip;
  std::string mac;
  std::string hostname;
  std::uint16_t port = 0;  // 0 marks an ICMP finding
  std::string status;
  Millis latency_ms = 0;

  bool operator==(const ScanResult&) const = default;
};

}  // namespace selvaro

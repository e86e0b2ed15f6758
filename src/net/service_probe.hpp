// What answers on an open TCP port: the line a service sends first, else
// its TLS certificate, else the head of its answer to one HTTP GET. Blocking,
// for the runtime's blocking pool; every wait and every read is bounded.
#pragma once

#include <asio/ip/address.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "net/service_info.hpp"

namespace selvaro {

struct ServiceProbeLimits {
  std::chrono::milliseconds connect_wait{1000};
  std::chrono::milliseconds greeting_wait{1000};
  std::chrono::milliseconds tls_wait{2000};
  std::chrono::milliseconds http_wait{2000};
  std::size_t max_http_bytes = std::size_t{64} * 1024;
  // A printer prints whatever arrives on these: never connected to.
  std::vector<std::uint16_t> printer_ports{515, 9100, 9101, 9102, 9103, 9104, 9105, 9106, 9107};
  // Ports where a silent service is asked for a TLS handshake; of them, the
  // web ports are asked for a page over TLS too.
  std::vector<std::uint16_t> tls_ports{443, 8443, 993, 995, 465, 636, 853, 5061};
  std::vector<std::uint16_t> https_ports{443, 8443};
  // Certificates trusted besides the system's, for the chain check.
  std::string extra_ca_file;
  // Seconds since the epoch the certificate's days are counted from; the
  // system clock when not given.
  std::optional<std::int64_t> now;
};

// Connects to `address`:`port` once and learns what answers there. SNI and
// the HTTP Host are `sni_name` when given, else the address. Nothing for a
// printer port, a refused or silent-and-closed connection.
ServiceInfo probe_service(const asio::ip::address& address, std::uint16_t port,
                          const std::optional<std::string>& sni_name,
                          const ServiceProbeLimits& limits = {});

}  // namespace selvaro

// Names of well-known TCP ports from the system's services database.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace selvaro {

// The service registered for a TCP port ("ssh" for 22), nothing when the
// database knows none. Reads /etc/services through the C library; no network.
std::optional<std::string> tcp_service_name(std::uint16_t port);

// The text shown over a port cell: "22/tcp — ssh", or "…/tcp — kein bekannter
// Dienst" for a port the database does not list.
std::string port_service_text(std::uint16_t port);

}  // namespace selvaro

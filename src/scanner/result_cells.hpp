// Texts of the scan results table's cells and the URL behind its browser button.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/millis.hpp"

namespace selvaro {

// "Port/Typ": the port in decimal; for port 0 "ARP" or "NDP" when `status`
// says the host answered only the address resolution, else "ICMP".
std::string port_cell_text(std::uint16_t port, std::string_view status = {});

// "Latenz": "{} ms".
std::string latency_cell_text(Millis latency_ms);

// Ports whose findings offer a browser button: 80, 443 and 8080.
bool is_web_port(std::uint16_t port);

// "{scheme}://{host}:{port}" for a web port (https for 443, http for 80 and
// 8080), an IPv6 address in square brackets; nothing for any other port.
std::optional<std::string> browser_url(std::string_view ip, std::uint16_t port);

}  // namespace selvaro

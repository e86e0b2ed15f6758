// ICMP echo probe over a raw IPv4 socket.
#pragma once

#include <asio/ip/address.hpp>
#include <cstdint>
#include <optional>

#include "app/records.hpp"

namespace selvaro {

// Sends one 64-byte echo request to `address` and waits at most `timeout_ms`
// for any ICMP datagram from it. Whole milliseconds until the answer, or
// nothing (no answer, no raw-socket privilege, IPv6). Blocking.
std::optional<Millis> ping_icmp(const asio::ip::address& address, std::uint64_t timeout_ms);

}  // namespace selvaro

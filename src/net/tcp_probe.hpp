// TCP connection attempt bounded by a deadline.
#pragma once

#include <asio/awaitable.hpp>
#include <asio/ip/address.hpp>
#include <chrono>
#include <cstdint>
#include <optional>

#include "core/millis.hpp"

namespace selvaro {

// Connects to `address`:`port` (IPv6 with flow label 0 and scope 0) on the
// current executor; the connection is closed at once without sending data.
// Result: the time from just before the attempt until the connection stood,
// or nothing on a refusal, any error or when `deadline` passed first. An
// IPv4-mapped IPv6 address is connected to over IPv4. A socket the kernel
// connected to itself (a local port inside the ephemeral range, taken as
// the source port too) is no open port: nothing.
//
// The attempt starts on the calling thread. Where the kernel has the answer
// before connect() returns (loopback, and a refusal or acceptance that was
// quick enough), no trip through the reactor is made; only an attempt still
// under way waits there, raced against the deadline.
asio::awaitable<std::optional<std::chrono::microseconds>> tcp_connect_elapsed(
    asio::ip::address address, std::uint16_t port, std::chrono::milliseconds deadline);

// The same, in whole milliseconds (rounded down).
asio::awaitable<std::optional<Millis>> tcp_connect_ms(asio::ip::address address, std::uint16_t port,
                                                      std::chrono::milliseconds deadline);

}  // namespace selvaro

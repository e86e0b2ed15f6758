// ICMP echo probe over a raw IPv4 socket.
#pragma once

#include <array>
#include <chrono>
#include <asio/ip/address.hpp>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "app/records.hpp"

namespace selvaro {

// Sends one 64-byte echo request to `address` and waits at most `timeout_ms`
// for any ICMP datagram from it. Whole milliseconds until the answer, or
// nothing (no answer, no raw-socket privilege, IPv6). Blocking.
std::optional<Millis> ping_icmp(const asio::ip::address& address, std::uint64_t timeout_ms);

// The same probe with the time until the answer in whole microseconds, for
// views that must tell sub-millisecond latencies apart.
std::optional<std::chrono::microseconds> ping_icmp_elapsed(const asio::ip::address& address,
                                                           std::uint64_t timeout_ms);

inline constexpr std::size_t kEchoRequestSize = 64;

// The echo request ping_icmp sends: type 8, code 0, identifier 0, sequence 0,
// 56 zero data bytes, with the Internet checksum (RFC 792) in bytes 2..3.
std::array<std::uint8_t, kEchoRequestSize> make_echo_request();

// The Internet checksum (RFC 1071): one's complement of the one's complement
// sum of the big-endian 16-bit words; an odd last byte is padded with zero.
// Over a message that carries its correct checksum the result is 0.
std::uint16_t internet_checksum(std::span<const std::uint8_t> bytes);

}  // namespace selvaro

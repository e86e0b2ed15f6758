// ICMP echo probe over IPv4 and IPv6.
#pragma once

#include <array>
#include <asio/ip/address.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "core/millis.hpp"

namespace selvaro {

// Sends one 64-byte echo request to `address` and waits at most `timeout_ms`
// for its answer. Whole milliseconds until the answer, or nothing (no answer,
// or no socket to send it through). Blocking.
//
// With the raw-socket privilege the request goes out on a raw socket and any
// ICMP datagram from the target counts (over IPv6 any error message or echo
// reply: the neighbour discovery every IPv6 host sends is no answer).
// Without it the kernel's unprivileged echo socket is used, which the kernel
// opens to the groups in net.ipv4.ping_group_range; there only the echo reply
// to this request counts. Without either the call returns nothing at once.
std::optional<Millis> ping_icmp(const asio::ip::address& address, std::uint64_t timeout_ms);

// The same probe with the time until the answer in whole microseconds, for
// views that must tell sub-millisecond latencies apart.
std::optional<std::chrono::microseconds> ping_icmp_elapsed(const asio::ip::address& address,
                                                           std::uint64_t timeout_ms);

inline constexpr std::size_t kEchoRequestSize = 64;

// The IPv4 echo request ping_icmp sends: type 8, code 0, identifier 0,
// sequence 0, 56 zero data bytes, with the Internet checksum (RFC 792) in
// bytes 2..3. On the unprivileged socket the kernel puts in its own
// identifier and checksum.
std::array<std::uint8_t, kEchoRequestSize> make_echo_request();

// The IPv6 echo request: type 128, everything else zero. The kernel fills in
// the ICMPv6 checksum, which covers the addresses it alone chooses.
std::array<std::uint8_t, kEchoRequestSize> make_echo6_request();

// The Internet checksum (RFC 1071): one's complement of the one's complement
// sum of the big-endian 16-bit words; an odd last byte is padded with zero.
// Over a message that carries its correct checksum the result is 0.
std::uint16_t internet_checksum(std::span<const std::uint8_t> bytes);

}  // namespace selvaro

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
#include "core/unique_fd.hpp"
#include "net/probe_result.hpp"

namespace selvaro {

// Sends one 64-byte echo request to `address` and waits at most `timeout_ms`
// for its answer. Whole milliseconds until the answer, or null (no answer,
// or no socket to send it through: where that matters, ping_icmp_elapsed
// tells the cases apart). Blocking. An IPv4-mapped IPv6 address is probed as
// the IPv4 address it stands for.
//
// Each request carries a tag of its own (identifier, sequence and a cookie in
// its data), and only what answers that very request counts: the echo reply
// carrying the tag, or, on the raw socket, an error message from the target
// quoting the request. Another program's ping of the same host, a late answer
// to an earlier probe and the request itself (seen on loopback) are skipped.
//
// With the raw-socket privilege the request goes out on a raw socket; over
// IPv6 the neighbour discovery every host sends is filtered out before.
// Without it the kernel's unprivileged echo socket is used, which the kernel
// opens to the groups in net.ipv4.ping_group_range; it sets the identifier
// itself, and only echo replies reach it. Without either the call returns
// null at once.
std::optional<Millis> ping_icmp(const asio::ip::address& address, std::uint64_t timeout_ms);

// The same probe with the time until the answer in whole microseconds, for
// views that must tell sub-millisecond latencies apart; no_descriptor when no
// descriptor was free for the echo socket (no answer says nothing then).
ProbeResult ping_icmp_elapsed(const asio::ip::address& address, std::uint64_t timeout_ms);

inline constexpr std::size_t kEchoRequestSize = 64;

// A socket for echo requests: raw where the privilege allows it, else the
// kernel's echo socket ("ping socket"), which it grants to the groups in
// net.ipv4.ping_group_range and on which it sets the identifier itself.
struct EchoSocket {
  UniqueFd fd;
  bool raw = false;
  bool no_descriptor = false;  // none was free: neither kind could be tried
};
EchoSocket open_echo_socket(bool v6);

// Every IPv6 host sends neighbour discovery and multicast listener messages
// of its own accord: on a raw ICMPv6 socket only error messages (types
// below 128) and echo replies, which answer a probe, are let in.
void pass_only_answers_v6(int fd);

// Waits until `fd` is readable or `deadline` passes; true when readable.
bool wait_readable(int fd, std::chrono::steady_clock::time_point deadline);

// What tells one echo request from every other: identifier and sequence in
// the header, and a cookie in the first data bytes, which the echo reply
// carries back.
struct EchoTag {
  std::uint16_t identifier = 0;
  std::uint16_t sequence = 0;
  std::array<std::uint8_t, 8> cookie{};

  bool operator==(const EchoTag&) const = default;
};

// A fresh tag from the system's random source.
EchoTag random_echo_tag();

// The IPv4 echo request ping_icmp sends: type 8, code 0, the tag's identifier
// and sequence, its cookie as the first 8 of 56 data bytes (the rest zero),
// with the Internet checksum (RFC 792) in bytes 2..3. On the unprivileged
// socket the kernel puts in its own identifier and checksum.
std::array<std::uint8_t, kEchoRequestSize> make_echo_request(const EchoTag& tag = {});

// The IPv6 echo request: type 128, the tag as above, checksum zero. The kernel
// fills in the ICMPv6 checksum, which covers the addresses it alone chooses.
std::array<std::uint8_t, kEchoRequestSize> make_echo6_request(const EchoTag& tag = {});

// Whether the ICMP (`v6` false) or ICMPv6 message `message`, without IP
// header, answers the request tagged `tag`: an echo reply with the tag's
// sequence and cookie (and its identifier, when `match_identifier`), or an
// error message quoting a request with the tag's identifier and sequence.
bool answers_echo(std::span<const std::uint8_t> message, bool v6, const EchoTag& tag,
                  bool match_identifier);

// The Internet checksum (RFC 1071): one's complement of the one's complement
// sum of the big-endian 16-bit words; an odd last byte is padded with zero.
// Over a message that carries its correct checksum the result is 0.
std::uint16_t internet_checksum(std::span<const std::uint8_t> bytes);

}  // namespace selvaro

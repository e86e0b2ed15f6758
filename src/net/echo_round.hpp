// Echo series to many hosts at once: one thread and one socket per address
// family for all of them, so that a host's several echoes cost little more
// than one and every host's echoes go out within the same spread.
#pragma once

#include <array>
#include <asio/ip/address.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace selvaro {

// What a series of echo requests to one host found: for each request, the
// time until its answer or null.
struct EchoSeries {
  static constexpr std::size_t kMaxEchoes = 16;
  std::array<std::optional<std::chrono::microseconds>, kMaxEchoes> answers{};
  // The requests made (one that could not be sent counts as lost); 0 when
  // no socket allowed any.
  std::size_t sent = 0;
  bool no_descriptor = false;  // no descriptor was free for the echo socket

  bool operator==(const EchoSeries&) const = default;
};

// Sends `count` echo requests (at most kMaxEchoes) to each address, the
// i-th round of them `spacing` × i after the first, and waits for each at
// most `timeout_ms` after it went out. What answers is told apart by its
// source, identifier, sequence and cookie, as ping_icmp does; an
// IPv4-mapped address is probed over IPv4. Blocking, for up to
// (count - 1) × spacing + timeout; the results in the order of `addresses`.
std::vector<EchoSeries> ping_icmp_round(std::span<const asio::ip::address> addresses,
                                        std::size_t count, std::chrono::milliseconds spacing,
                                        std::uint64_t timeout_ms);

}  // namespace selvaro

// TCP connection attempt bounded by a deadline.
#pragma once

#include <asio/awaitable.hpp>
#include <asio/ip/address.hpp>
#include <chrono>
#include <cstdint>
#include <optional>

#include "core/millis.hpp"
#include "core/unique_fd.hpp"
#include "net/probe_result.hpp"

namespace selvaro {

// A connection attempt begun on the calling thread. Where the kernel had the
// answer before connect() returned, `answer` holds it (the time it took, or
// null on a refusal or error) and no descriptor is left; otherwise `fd`
// is the socket still connecting. `no_descriptor` marks an attempt that was
// never made because no descriptor was free for its socket: its empty
// answer is no refusal.
struct TcpAttempt {
  std::optional<std::optional<std::chrono::microseconds>> answer;
  UniqueFd fd;
  std::chrono::steady_clock::time_point start;
  bool v6 = false;
  bool no_descriptor = false;

  bool pending() const { return !answer.has_value(); }
};

// Starts a nonblocking connect to `address`:`port` (IPv6 with flow label 0
// and scope 0); never suspends, never blocks.
TcpAttempt begin_tcp_connect(const asio::ip::address& address, std::uint16_t port);

// Waits on the current executor for a pending attempt, until `deadline`
// counted from the attempt's start: the time from just before the attempt
// until the connection stood, or null on a refusal, error or time-out.
// Takes the socket over; `attempt` must outlive the wait (it is the caller's:
// GCC 12 may destroy a descriptor-owning temporary twice).
asio::awaitable<std::optional<std::chrono::microseconds>> finish_tcp_connect(
    TcpAttempt& attempt, std::chrono::milliseconds deadline);

// Connects to `address`:`port` (IPv6 with flow label 0 and scope 0) on the
// current executor; the connection is closed at once without sending data.
// Result: the time from just before the attempt until the connection stood,
// or no answer on a refusal, any other error or when `deadline` passed
// first; no_descriptor when no descriptor was free for the socket. An
// IPv4-mapped IPv6 address is connected to over IPv4. A socket the kernel
// connected to itself (a local port inside the ephemeral range, taken as
// the source port too) is no open port: null.
//
// The attempt starts on the calling thread. Where the kernel has the answer
// before connect() returns (loopback, and a refusal or acceptance that was
// quick enough), no trip through the reactor is made; only an attempt still
// under way waits there, raced against the deadline.
asio::awaitable<ProbeResult> tcp_connect_elapsed(asio::ip::address address, std::uint16_t port,
                                                 std::chrono::milliseconds deadline);

// The answer in whole milliseconds (rounded down); null also when the
// attempt could not be made.
asio::awaitable<std::optional<Millis>> tcp_connect_ms(asio::ip::address address, std::uint16_t port,
                                                      std::chrono::milliseconds deadline);

}  // namespace selvaro

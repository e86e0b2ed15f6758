// The scanning side's one-shot exchanges with hosts of a test network, from
// this thread's namespace: a datagram and its answer, a search sent to a
// multicast group on one bridge, an HTTP GET. Plain sockets, every wait
// bounded by poll().
//
// Only test addresses are asked (198.18.0.0/15, fd00::/8, loopback); any
// other address gets no packet and no answer. Group searches are bound to
// the named interface, so they cannot leave by the default route.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace selvaro::testing {

struct Datagram {
  std::string from;  // the sender's address as text
  std::vector<std::uint8_t> bytes;

  std::string_view text() const {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
  }
};

// Sends `question` once from an ordinary port to `address`:`port` and
// returns the first datagram that comes back from that address within
// `limit`; null when none came.
std::optional<Datagram> ask_udp(const std::string& address, std::uint16_t port,
                                std::span<const std::uint8_t> question,
                                std::chrono::milliseconds limit);

// Sends `message` once to the IPv4 `group`:`port` out of `interface` only
// and gathers every datagram that comes back within `limit`.
std::vector<Datagram> ask_group(const std::string& interface, const std::string& group,
                                std::uint16_t port, std::string_view message,
                                std::chrono::milliseconds limit);

struct HttpReply {
  int status = 0;
  std::string body;
};

// GET of `url` ("http://198.18.0.7:8200/path", "http://[fd00::7]/"; numeric
// hosts only, so nothing is looked up), the whole exchange within `limit`;
// null when no complete status line came.
std::optional<HttpReply> http_get(const std::string& url, std::chrono::milliseconds limit);

}  // namespace selvaro::testing

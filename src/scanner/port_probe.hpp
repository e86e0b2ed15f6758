// One TCP connection attempt of the scan, cheap where the answer is quick.
#pragma once

#include <asio/awaitable.hpp>
#include <asio/ip/address.hpp>
#include <chrono>
#include <cstdint>
#include <optional>

#include "app/records.hpp"

namespace selvaro {

// Connects to `address`:`port` and closes the connection at once without
// sending data. Whole milliseconds from just before the attempt until the
// connection stood, or nothing on a refusal, any error or when `deadline`
// passed first.
//
// The attempt starts on the calling thread. Where the kernel has the answer
// before connect() returns (loopback, and a refusal or acceptance that was
// quick enough), no trip through the reactor is made; only an attempt still
// under way waits there, raced against the deadline.
asio::awaitable<std::optional<Millis>> probe_port(asio::ip::address address, std::uint16_t port,
                                                  std::chrono::milliseconds deadline);

}  // namespace selvaro

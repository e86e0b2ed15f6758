// Socket addresses to IP addresses. The other way round goes through Asio's
// endpoints (tcp::endpoint, icmp::endpoint), which set flow label and scope 0.
#pragma once

#include <sys/socket.h>

#include <asio/ip/address.hpp>
#include <cstddef>
#include <optional>

namespace selvaro {

// The IP address of an AF_INET or AF_INET6 socket address of `size` bytes,
// without port, flow label or scope; nothing for another family or a size
// too short for its family.
std::optional<asio::ip::address> ip_of_sockaddr(const sockaddr* address, std::size_t size);

}  // namespace selvaro

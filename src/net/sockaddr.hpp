// Socket addresses to IP addresses. The other way round goes through Asio's
// endpoints (tcp::endpoint, icmp::endpoint), which set flow label and scope 0.
#pragma once

#include <sys/socket.h>

#include <asio/ip/address.hpp>
#include <cstddef>
#include <optional>

namespace selvaro {

// The IP address of an AF_INET or AF_INET6 socket address of `size` bytes,
// without port, flow label or scope; null for another family or a size
// too short for its family.
std::optional<asio::ip::address> ip_of_sockaddr(const sockaddr* address, std::size_t size);

// An IPv4-mapped IPv6 address (::ffff:a.b.c.d) as the IPv4 address it stands
// for, which is what a probe must go to: such a host answers no ICMPv6, and a
// connect over IPv6 needs a dual-stack socket. Any other address unchanged.
asio::ip::address unmapped(const asio::ip::address& address);

}  // namespace selvaro

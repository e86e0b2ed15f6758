// A target text that names an IPv6 link rather than addresses. Parsing only:
// no lookup, no traffic.
#pragma once

#include <asio/ip/address_v6.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace selvaro {

// A target that names a link rather than addresses: an IPv6 network of a
// prefix shorter than /112 ("2001:db8:1::/64", "fe80::/64%eth0"), or
// "ff02::1%eth0" (every node of the link answers).
struct LinkTarget {
  asio::ip::address_v6 network;  // the prefix with its host bits cleared
  unsigned prefix = 0;           // bits; 128 for ff02::1
  std::string interface;         // after '%'; empty when the target names none

  bool all_nodes() const { return prefix == 128; }
  // Whether an answer from `address` belongs to the target: in its network,
  // or link-local for ff02::1.
  bool holds(const asio::ip::address_v6& address) const;
};

// The target text (trimmed) as a link to discover; null for every other
// form, which goes through the usual expansion.
std::optional<LinkTarget> parse_link_target(std::string_view text);

// ff02::1, the group of all nodes of a link.
asio::ip::address_v6 all_nodes_group();

// Whether the first `prefix` bits of `address` and `network` agree.
bool in_network(const asio::ip::address_v6& address, const asio::ip::address_v6& network,
                unsigned prefix);

}  // namespace selvaro

// The IPv6 hosts of a local link, found with one echo to all its nodes
// (ff02::1) where a network is too large to count through.
#pragma once

#include <asio/ip/address_v6.hpp>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/link_target.hpp"
#include "net/mac_address.hpp"

namespace selvaro {

// Where a link target lies on this machine: the interface it names, or the
// one holding an address in its network, and the machine's own address in
// the network to send from (for fe80::/64 and ff02::1 the interface's
// link-local address).
struct LinkPlace {
  std::string interface;
  int ifindex = 0;
  asio::ip::address_v6 source;  // with the interface as scope when link-local
};
// Nothing when the link is not local: no such interface, or no interface
// up with an address in the network.
std::optional<LinkPlace> find_link(const LinkTarget& target);

// Sends one echo request to ff02::1 on the place's interface, from its
// source address, and collects the sources of the echo replies until
// `wait` has passed: the addresses the target holds, each once, in the order
// they answered. The raw socket where allowed, else the kernel's echo socket;
// empty when neither may be opened. Blocking; one multicast datagram.
std::vector<asio::ip::address_v6> echo_all_nodes(const LinkPlace& place, const LinkTarget& target,
                                                 std::chrono::milliseconds wait);

// An IPv6 address on a link and the device's hardware address.
struct LinkNeighbour {
  asio::ip::address_v6 address;  // with the interface as scope when link-local
  HardwareAddress hardware{};
};

// Every device's IPv6 addresses on the place's interface, of any scope: those
// that answered the echo to ff02::1 (sent from the place's source), and those
// whose neighbour entries the kernel confirmed less than `recent` ago or a
// host's solicitation brought since the echo went out; each
// with the hardware address of its entry, in the table's order. Blocking;
// one multicast datagram.
std::vector<LinkNeighbour> discover_link_neighbours(const LinkPlace& place,
                                                    std::chrono::milliseconds wait,
                                                    std::chrono::steady_clock::duration recent);

// Where to look for an interface's IPv6 neighbours: from a global or unique
// local address of it where it has one (devices answer from theirs, the
// addresses users want), else from its link-local one; null when it is
// down or has no IPv6 address.
std::optional<LinkPlace> neighbour_place(const std::string& interface);

// The addresses discovered on a link: the echo's answers, then the
// addresses of the interface's IPv6 neighbour entries the kernel confirmed
// less than `recent` ago (hosts that drop echo but spoke with this machine)
// or that a host's own solicitation brought since the echo went out (its
// answer late or lost on a busy link), each once, the target's only, in that
// order; the machine's own left out.
// The probes that follow tell which of them are still there.
std::vector<asio::ip::address_v6> discover_link(const LinkPlace& place, const LinkTarget& target,
                                                std::chrono::milliseconds wait,
                                                std::chrono::steady_clock::duration recent);

}  // namespace selvaro

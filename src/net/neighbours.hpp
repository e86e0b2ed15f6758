// The kernel's neighbour entries (IPv4 ARP, IPv6 neighbour discovery): the
// hardware address a probe of an on-link host made the kernel learn.
#pragma once

#include <string>

#include "net/mac_address.hpp"

#include <array>
#include <asio/ip/address.hpp>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "net/mac_address.hpp"

struct nl_sock;

namespace selvaro {

// True for the entry states that hold a hardware address the host answered
// with: reachable, stale, delay, probe (all confirmed by an answer once, the
// last three only not recently) and permanent (set by hand). Incomplete,
// failed, none and noarp hold none worth showing.
bool neighbour_state_resolved(std::uint16_t nud_state);

// Reads single entries by address over netlink (RTM_GETNEIGH for one address
// on one interface, no dump of the table). Sends nothing on the network.
// Any thread; each call borrows a netlink socket from a small pool, so a run's
// host tasks reuse the few sockets their worker threads need.
class NeighbourLookup {
 public:
  NeighbourLookup();
  NeighbourLookup(const NeighbourLookup&) = delete;
  NeighbourLookup& operator=(const NeighbourLookup&) = delete;
  ~NeighbourLookup();

  // The hardware address of the entry for `address` on the interface with
  // index `ifindex`, when it is in a resolved state and 6 bytes long;
  // nothing otherwise (no entry, not resolved, a kernel that cannot look
  // up one entry, any netlink failure).
  std::optional<std::array<std::uint8_t, 6>> resolved(const asio::ip::address& address,
                                                      int ifindex);

 private:
  struct SocketDeleter {
    void operator()(nl_sock* socket) const;
  };
  using SocketPtr = std::unique_ptr<nl_sock, SocketDeleter>;

  std::mutex mutex_;
  std::vector<SocketPtr> idle_;
};

// The hardware address a host is known by on this machine, as "aa:bb:…":
// its interface's for one of the machine's own addresses, else the resolved
// neighbour entry of an on-link host; "N/A (L3/Remote)" when there is none.
// Sends nothing. Any thread.
std::string known_hardware_address(const asio::ip::address& address, InterfaceTable& interfaces,
                                   NeighbourLookup& neighbours);

}  // namespace selvaro

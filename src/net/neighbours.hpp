// The kernel's neighbour entries (IPv4 ARP, IPv6 neighbour discovery): the
// hardware address a probe of an on-link host made the kernel learn.
#pragma once

#include <array>
#include <asio/ip/address.hpp>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "net/mac_address.hpp"

struct nl_sock;

namespace selvaro {

// True for the entry states that hold a hardware address the host answered
// with: reachable, stale, delay, probe (all confirmed by an answer once, the
// last three only not recently) and permanent (set by hand). Incomplete,
// failed, none and noarp hold none worth showing.
bool neighbour_state_resolved(std::uint16_t nud_state);
// True for an entry set by hand: the kernel never probes it again.
bool neighbour_state_permanent(std::uint16_t nud_state);

// One neighbour entry as the kernel keeps it.
struct NeighbourEntry {
  std::uint16_t state = 0;                  // NUD_*
  std::optional<HardwareAddress> hardware;  // a 6-byte link-layer address
  // How long ago the kernel last confirmed the entry (an answer to its own
  // resolution, or a connection's progress); null when not reported.
  std::optional<std::chrono::milliseconds> confirmed_age;
  // How long ago the entry last changed: its state, or the hardware address
  // a message from the host (its own neighbour solicitation) brought.
  std::optional<std::chrono::milliseconds> updated_age;
};

// True when the entry holds a hardware address the kernel confirmed less
// than `window` ago. The state alone does not tell: a stale entry lives for
// days after its host left, and a reachable one up to 45 s. A hand-set
// (permanent) entry confirms nothing.
bool confirmed_within(const NeighbourEntry& entry, std::chrono::steady_clock::duration window);

// Reads entries over netlink: single ones by address (RTM_GETNEIGH for one
// address on one interface), or all of one interface in a dump. Sends
// nothing on the network.
// Any thread; each call borrows a netlink socket from a small pool, so a run's
// host tasks reuse the few sockets their worker threads need.
class NeighbourLookup {
 public:
  NeighbourLookup();
  NeighbourLookup(const NeighbourLookup&) = delete;
  NeighbourLookup& operator=(const NeighbourLookup&) = delete;
  ~NeighbourLookup();

  // The entry for `address` on the interface with index `ifindex`; null
  // when there is none, the kernel cannot look up one entry, or on any
  // netlink failure.
  std::optional<NeighbourEntry> entry(const asio::ip::address& address, int ifindex);

  // Every entry of `family` (AF_INET or AF_INET6) on the interface with index
  // `ifindex`, read in one dump of the table; empty on any failure.
  std::vector<std::pair<asio::ip::address, NeighbourEntry>> all(int family, int ifindex);

  // The hardware address of the entry, when it is in a resolved state and
  // 6 bytes long; null otherwise.
  std::optional<HardwareAddress> resolved(const asio::ip::address& address, int ifindex);

  // Asks the kernel to probe a reachable entry again now (its state set to
  // PROBE, the address kept): what it does by itself only once the entry's
  // reachable time (up to 45 s) has run out. The kernel's unicast probes then
  // confirm the entry or fail it within about three seconds. Only reachable
  // entries are touched; stale ones the kernel probes itself after traffic.
  // Needs CAP_NET_ADMIN: false when not allowed, for other states, or on any
  // failure.
  bool request_probe(const asio::ip::address& address, int ifindex);

 private:
  struct SocketDeleter {
    void operator()(nl_sock* socket) const;
  };
  using SocketPtr = std::unique_ptr<nl_sock, SocketDeleter>;

  SocketPtr take_socket();
  void give_back(SocketPtr socket);

  std::mutex mutex_;
  std::vector<SocketPtr> idle_;
};

// The hardware address a host is known by on this machine, as "aa:bb:…":
// its interface's for one of the machine's own addresses, else that of an
// on-link host from a neighbour entry the kernel confirmed less than `window`
// ago (a stale entry may name the device that had the address last week);
// "N/A (L3/Remote)" when there is none. Sends nothing. Any thread (it
// blocks on netlink: never the window's).
std::string confirmed_hardware_address(const asio::ip::address& address, InterfaceTable& interfaces,
                                       NeighbourLookup& neighbours,
                                       std::chrono::steady_clock::duration window);

}  // namespace selvaro

// Hardware address of the local interface owning an IP address.
#pragma once

#include <array>
#include <asio/ip/address.hpp>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace selvaro {

inline constexpr const char* kNoMacAddress = "N/A (L3/Remote)";

// "00:1a:2b:3c:4d:5e" of the first interface (with a hardware address) that
// owns exactly `address`, else "N/A (L3/Remote)". Queries the interface list
// on every call; keeps nothing between calls. Any thread.
std::string get_mac_address(const asio::ip::address& address);

// The same answer from an interface list read at most `max_age` ago: a scan
// asks for every address, and reading the list costs a netlink dump each
// time. Shared by the host tasks of one run; any thread.
class InterfaceTable {
 public:
  explicit InterfaceTable(std::chrono::milliseconds max_age = std::chrono::seconds(1))
      : max_age_(max_age) {}
  std::string mac_address(const asio::ip::address& address);

  // Where an address is, seen from this machine: `own_mac` is mac_address's
  // answer; `neighbour_ifindex` names the interface whose neighbour table
  // can hold the address: an up, non-loopback interface that resolves
  // neighbours (ARP / neighbour discovery) and has a subnet holding the
  // address (the longest such prefix, as the kernel's routes choose), which
  // is not one of the machine's own. 0 when there is none
  // (loopback, own addresses, hosts behind a router): no lookup is worth it.
  struct Place {
    std::string own_mac;
    int neighbour_ifindex = 0;
  };
  Place locate(const asio::ip::address& address);

 private:
  struct Snapshot;
  std::chrono::milliseconds max_age_;
  std::mutex mutex_;
  std::shared_ptr<const Snapshot> snapshot_;
};

using HardwareAddress = std::array<std::uint8_t, 6>;

// "aa:bb:cc:dd:ee:ff" or "aa-bb-cc-dd-ee-ff", any case; null otherwise
// (also for the placeholders shown when no address is known).
std::optional<HardwareAddress> parse_mac(std::string_view text);

// An address a device answers to: it parses, and is neither all zeros (what
// loopback reports) nor a group address.
bool is_device_mac(std::string_view text);

// Six bytes as lowercase hexadecimal pairs joined by ':'.
std::string format_mac(const std::array<std::uint8_t, 6>& bytes);

}  // namespace selvaro

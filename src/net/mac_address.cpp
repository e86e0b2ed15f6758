#include "net/mac_address.hpp"

#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "core/ascii.hpp"
#include "net/ifaddrs_list.hpp"
#include "net/sockaddr.hpp"

namespace selvaro {

namespace {

// One of the interface's own addresses and its subnet's prefix length.
struct OwnAddress {
  asio::ip::address address;
  unsigned prefix = 0;
};

struct Interface {
  std::string name;
  std::optional<std::array<std::uint8_t, 6>> hardware;
  std::vector<OwnAddress> addresses;
  int index = 0;
  // Up, not loopback, and resolving neighbours.
  bool has_neighbours = false;
};

unsigned prefix_of(const sockaddr* netmask) {
  const auto mask = ip_of_sockaddr(netmask, sizeof(sockaddr_storage));
  if (!mask) return 0;
  unsigned bits = 0;
  const auto count = [&](const auto& bytes) {
    for (const std::uint8_t b : bytes) bits += static_cast<unsigned>(__builtin_popcount(b));
  };
  if (mask->is_v4())
    count(mask->to_v4().to_bytes());
  else
    count(mask->to_v6().to_bytes());
  return bits;
}

// True when the first `prefix` bits of the two byte arrays agree.
template <std::size_t N>
bool same_prefix(const std::array<unsigned char, N>& a, const std::array<unsigned char, N>& b,
                 unsigned prefix) {
  std::size_t i = 0;
  for (; prefix >= 8 && i < N; ++i, prefix -= 8)
    if (a[i] != b[i]) return false;
  if (prefix == 0 || i == N) return true;
  const auto mask = static_cast<unsigned char>(0xFF00U >> prefix);
  return (a[i] & mask) == (b[i] & mask);
}

bool in_subnet(const OwnAddress& own, const asio::ip::address& address) {
  if (address.is_v4())
    return own.address.is_v4() &&
           same_prefix(own.address.to_v4().to_bytes(), address.to_v4().to_bytes(), own.prefix);
  return own.address.is_v6() &&
         same_prefix(own.address.to_v6().to_bytes(), address.to_v6().to_bytes(), own.prefix);
}

// IPv4 entries are named by their label ("eth0:1" for an alias), which the
// kernel requires to begin with the device name.
std::string_view device_name(std::string_view name) {
  return name.substr(0, name.find(':'));
}

// The interfaces in the order the system lists them, each with its hardware
// address (if it reports a 6-byte one) and its own addresses in list order.
std::vector<Interface> list_interfaces() {
  const IfaddrsList list = read_ifaddrs();
  if (!list) return {};

  std::vector<Interface> interfaces;
  const auto find = [&](std::string_view name) -> Interface& {
    const auto it = std::find_if(interfaces.begin(), interfaces.end(),
                                 [&](const Interface& i) { return i.name == name; });
    if (it != interfaces.end()) return *it;
    return interfaces.emplace_back(Interface{std::string(name), std::nullopt, {}});
  };
  for (const ifaddrs* entry = list.get(); entry; entry = entry->ifa_next) {
    if (!entry->ifa_name || !entry->ifa_addr) continue;
    Interface& itf = find(device_name(entry->ifa_name));
    if (entry->ifa_addr->sa_family == AF_PACKET) {
      const auto* ll = reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr);
      itf.index = ll->sll_ifindex;
      itf.has_neighbours = (entry->ifa_flags & IFF_UP) && !(entry->ifa_flags & IFF_LOOPBACK) &&
                           !(entry->ifa_flags & IFF_NOARP);
      if (ll->sll_halen == 6) {
        std::array<std::uint8_t, 6> mac{};
        std::memcpy(mac.data(), ll->sll_addr, mac.size());
        itf.hardware = mac;
      }
    } else if (const auto ip = ip_of_sockaddr(entry->ifa_addr, sizeof(sockaddr_storage))) {
      // getifaddrs hands out whole addresses of their family; the scope id
      // plays no part in ownership.
      itf.addresses.push_back({*ip, entry->ifa_netmask ? prefix_of(entry->ifa_netmask) : 0});
    }
  }
  return interfaces;
}

// True when `itf` owns exactly `address`. Plain bytes on both sides: an IPv6
// argument's scope id must not matter, and the two families never compare
// equal.
bool owns(const Interface& itf, const asio::ip::address& address) {
  return std::any_of(itf.addresses.begin(), itf.addresses.end(), [&](const OwnAddress& own) {
    if (address.is_v4())
      return own.address.is_v4() && own.address.to_v4().to_bytes() == address.to_v4().to_bytes();
    return own.address.is_v6() && own.address.to_v6().to_bytes() == address.to_v6().to_bytes();
  });
}

// The hardware address of the first interface that owns exactly `address`.
std::string mac_in(const std::vector<Interface>& interfaces, const asio::ip::address& address) {
  for (const Interface& itf : interfaces) {
    if (itf.hardware && owns(itf, address)) return format_mac(*itf.hardware);
  }
  return kNoMacAddress;
}

// The interface that can hold a neighbour entry for `address`: the one whose
// subnet holding it has the longest prefix, as the kernel's routes for the
// subnets choose (a /24 inside another interface's /16 is reached over its
// own link); the first in list order among equals. A link-local IPv6 address
// with a scope id names its own.
int neighbour_interface(const std::vector<Interface>& interfaces,
                        const asio::ip::address& address) {
  if (address.is_loopback() || address.is_multicast() || address.is_unspecified()) return 0;
  const unsigned long scope =
      address.is_v6() && address.to_v6().is_link_local() ? address.to_v6().scope_id() : 0;
  int best = 0;
  unsigned best_prefix = 0;
  for (const Interface& itf : interfaces) {
    if (!itf.has_neighbours || itf.index <= 0) continue;
    if (scope != 0 && static_cast<unsigned long>(itf.index) != scope) continue;
    for (const OwnAddress& own : itf.addresses) {
      if (!in_subnet(own, address)) continue;
      if (best == 0 || own.prefix > best_prefix) {
        best = itf.index;
        best_prefix = own.prefix;
      }
    }
  }
  return best;
}

}  // namespace

struct InterfaceTable::Snapshot {
  std::chrono::steady_clock::time_point read_at;
  std::vector<Interface> interfaces;
};

std::string InterfaceTable::mac_address(const asio::ip::address& address) {
  return locate(address).own_mac;
}

InterfaceTable::Place InterfaceTable::locate(const asio::ip::address& address) {
  std::shared_ptr<const Snapshot> snapshot;
  {
    const std::lock_guard lock(mutex_);
    const auto now = std::chrono::steady_clock::now();
    if (!snapshot_ || now - snapshot_->read_at >= max_age_) {
      snapshot_ = std::make_shared<const Snapshot>(Snapshot{now, list_interfaces()});
    }
    snapshot = snapshot_;
  }
  Place place{mac_in(snapshot->interfaces, address), 0};
  // Cheap enough for a loopback sweep: a walk over a handful of interfaces.
  const auto& all = snapshot->interfaces;
  if (place.own_mac == kNoMacAddress &&
      std::none_of(all.begin(), all.end(), [&](const Interface& i) { return owns(i, address); }))
    place.neighbour_ifindex = neighbour_interface(all, address);
  return place;
}

std::string format_mac(const std::array<std::uint8_t, 6>& bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(17);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i) text.push_back(':');
    text.push_back(kHex[bytes[i] >> 4]);
    text.push_back(kHex[bytes[i] & 0xF]);
  }
  return text;
}

std::string get_mac_address(const asio::ip::address& address) {
  return mac_in(list_interfaces(), address);
}

std::optional<HardwareAddress> parse_mac(std::string_view text) {
  constexpr std::size_t kLength = 17;  // six pairs, five separators
  if (text.size() != kLength) return std::nullopt;
  const char separator = text[2];
  if (separator != ':' && separator != '-') return std::nullopt;
  HardwareAddress mac{};
  for (std::size_t i = 0; i < mac.size(); ++i) {
    const auto high = hex_digit(text[i * 3]);
    const auto low = hex_digit(text[i * 3 + 1]);
    if (!high || !low) return std::nullopt;
    if (i + 1 < mac.size() && text[i * 3 + 2] != separator) return std::nullopt;
    mac[i] = static_cast<std::uint8_t>(*high << 4 | *low);
  }
  return mac;
}

bool is_device_mac(std::string_view text) {
  const auto mac = parse_mac(text);
  return mac && *mac != HardwareAddress{} && ((*mac)[0] & 0x01) == 0;
}

}  // namespace selvaro

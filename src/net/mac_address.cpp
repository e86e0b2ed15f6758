#include "net/mac_address.hpp"

#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "net/ifaddrs_list.hpp"
#include "net/sockaddr.hpp"

namespace selvaro {

namespace {

struct Interface {
  std::string name;
  std::optional<std::array<std::uint8_t, 6>> hardware;
  std::vector<asio::ip::address> addresses;
};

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
      if (ll->sll_halen == 6) {
        std::array<std::uint8_t, 6> mac{};
        std::memcpy(mac.data(), ll->sll_addr, mac.size());
        itf.hardware = mac;
      }
    } else if (const auto ip = ip_of_sockaddr(entry->ifa_addr, sizeof(sockaddr_storage))) {
      // getifaddrs hands out whole addresses of their family; the scope id
      // plays no part in ownership.
      itf.addresses.push_back(*ip);
    }
  }
  return interfaces;
}

// The hardware address of the first interface that owns exactly `address`.
std::string mac_in(const std::vector<Interface>& interfaces, const asio::ip::address& address) {
  // Plain bytes on both sides: an IPv6 argument's scope id must not matter,
  // and the two families never compare equal.
  const auto same = [&](const asio::ip::address& own) {
    if (address.is_v4()) return own.is_v4() && own.to_v4().to_bytes() == address.to_v4().to_bytes();
    return own.is_v6() && own.to_v6().to_bytes() == address.to_v6().to_bytes();
  };
  for (const Interface& itf : interfaces) {
    if (!itf.hardware) continue;
    if (std::any_of(itf.addresses.begin(), itf.addresses.end(), same)) {
      return format_mac(*itf.hardware);
    }
  }
  return kNoMacAddress;
}

}  // namespace

struct InterfaceTable::Snapshot {
  std::chrono::steady_clock::time_point read_at;
  std::vector<Interface> interfaces;
};

std::string InterfaceTable::mac_address(const asio::ip::address& address) {
  std::shared_ptr<const Snapshot> snapshot;
  {
    const std::lock_guard lock(mutex_);
    const auto now = std::chrono::steady_clock::now();
    if (!snapshot_ || now - snapshot_->read_at >= max_age_) {
      snapshot_ = std::make_shared<const Snapshot>(Snapshot{now, list_interfaces()});
    }
    snapshot = snapshot_;
  }
  return mac_in(snapshot->interfaces, address);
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

}  // namespace selvaro

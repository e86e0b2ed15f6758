#include "net/wake_on_lan.hpp"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

#include "core/unique_fd.hpp"
#include "net/ifaddrs_list.hpp"

namespace selvaro {
namespace {

std::uint32_t host_order(const sockaddr* address) {
  return ntohl(reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr);
}

}  // namespace

std::array<std::uint8_t, 102> magic_packet(const HardwareAddress& mac) {
  std::array<std::uint8_t, 102> packet{};
  std::fill_n(packet.begin(), 6, std::uint8_t{0xff});
  for (std::size_t copy = 0; copy < 16; ++copy)
    std::copy(mac.begin(), mac.end(), packet.begin() + 6 + static_cast<std::ptrdiff_t>(copy * 6));
  return packet;
}

std::optional<LocalBroadcast> broadcast_for(const asio::ip::address_v4& host) {
  const IfaddrsList list = read_ifaddrs();
  const std::uint32_t wanted = host.to_uint();
  for (const ifaddrs* entry = list.get(); entry; entry = entry->ifa_next) {
    if (!entry->ifa_addr || !entry->ifa_netmask || !entry->ifa_name) continue;
    if (entry->ifa_addr->sa_family != AF_INET) continue;
    // A loopback or point-to-point link has no neighbours to wake.
    if (!(entry->ifa_flags & IFF_UP) || !(entry->ifa_flags & IFF_BROADCAST)) continue;
    const std::uint32_t own = host_order(entry->ifa_addr);
    const std::uint32_t mask = host_order(entry->ifa_netmask);
    // A /31 or /32 holds no other host to broadcast to.
    if (mask == 0 || (~mask) < 3 || (own & mask) != (wanted & mask)) continue;
    // The configured broadcast address where there is one; without it the
    // interface list may repeat the own address there, so the network's
    // all-ones address stands in.
    std::uint32_t broadcast = own | ~mask;
    if (entry->ifa_broadaddr && entry->ifa_broadaddr->sa_family == AF_INET) {
      const std::uint32_t configured = host_order(entry->ifa_broadaddr);
      if ((configured & mask) == (own & mask) && configured != own) broadcast = configured;
    }
    return LocalBroadcast{asio::ip::address_v4(broadcast), entry->ifa_name};
  }
  return std::nullopt;
}

int send_magic_packet(const HardwareAddress& mac, const asio::ip::address_v4& to) {
  const UniqueFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!fd) return errno;
  const int on = 1;
  if (::setsockopt(fd.get(), SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) return errno;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(kWakeOnLanPort);
  address.sin_addr.s_addr = htonl(to.to_uint());
  const auto packet = magic_packet(mac);
  const ssize_t sent = ::sendto(fd.get(), packet.data(), packet.size(), 0,
                                reinterpret_cast<const sockaddr*>(&address), sizeof address);
  if (sent < 0) return errno;
  return sent == static_cast<ssize_t>(packet.size()) ? 0 : EMSGSIZE;
}

}  // namespace selvaro

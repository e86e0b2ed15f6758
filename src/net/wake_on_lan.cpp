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

std::optional<std::uint8_t> hex_digit(char c) {
  if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<std::uint8_t>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<std::uint8_t>(c - 'A' + 10);
  return std::nullopt;
}

std::uint32_t host_order(const sockaddr* address) {
  return ntohl(reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr);
}

}  // namespace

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

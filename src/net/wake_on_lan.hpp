// Wake-on-LAN: the magic packet, sent as a UDP broadcast into the local
// network that holds the sleeping host's address.
#pragma once

#include <array>
#include <asio/ip/address_v4.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "net/mac_address.hpp"

namespace selvaro {

// Six bytes 0xff, then the hardware address sixteen times.
std::array<std::uint8_t, 102> magic_packet(const HardwareAddress& mac);

// The broadcast address of the first interface that is up and whose IPv4
// network holds `host`, with the interface's name.
struct LocalBroadcast {
  asio::ip::address_v4 address;
  std::string interface;
};
std::optional<LocalBroadcast> broadcast_for(const asio::ip::address_v4& host);

// The port the packet goes to ("discard").
inline constexpr std::uint16_t kWakeOnLanPort = 9;

// Sends the magic packet for `mac` to `to`:9; 0 when it went, else errno.
int send_magic_packet(const HardwareAddress& mac, const asio::ip::address_v4& to);

}  // namespace selvaro

// Hardware address of the local interface owning an IP address.
#pragma once

#include <array>
#include <asio/ip/address.hpp>
#include <cstdint>
#include <string>

namespace selvaro {

inline constexpr const char* kNoMacAddress = "N/A (L3/Remote)";

// "00:1a:2b:3c:4d:5e" of the first interface (with a hardware address) that
// owns exactly `address`, else "N/A (L3/Remote)". Queries the interface list
// on every call; keeps nothing between calls. Any thread.
std::string get_mac_address(const asio::ip::address& address);

// Six bytes as lowercase hexadecimal pairs joined by ':'.
std::string format_mac(const std::array<std::uint8_t, 6>& bytes);

}  // namespace selvaro

// Hardware address of the local interface owning an IP address.
#pragma once

#include <asio/ip/address.hpp>
#include <string>

namespace selvaro {

// "00:1a:2b:3c:4d:5e" of the first interface (with a hardware address) that
// owns exactly `address`, else "N/A (L3/Remote)".
std::string get_mac_address(const asio::ip::address& address);

}  // namespace selvaro

// The name an address is registered under.
#pragma once

#include <asio/ip/address.hpp>
#include <optional>
#include <string>

namespace selvaro {

// Reverse lookup with a name required; null on any failure or when the
// name is not valid UTF-8. Blocking.
std::optional<std::string> reverse_lookup(const asio::ip::address& address);

}  // namespace selvaro

// Strict parsing of a watched host's address text.
#pragma once

#include <asio/ip/address.hpp>
#include <optional>
#include <string_view>

namespace selvaro {

// The IPv4 or IPv6 address `text` spells in its standard form, exactly:
// no surrounding or inner white space, no zone suffix ("%eth0"), no
// brackets, no shortened or octal IPv4 forms. Nothing otherwise.
std::optional<asio::ip::address> parse_host_address(std::string_view text);

}  // namespace selvaro

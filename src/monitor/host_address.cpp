#include "monitor/host_address.hpp"

#include <string>

namespace selvaro {

std::optional<asio::ip::address> parse_host_address(std::string_view text) {
  // The system parser accepts a scope suffix on IPv6 and stops at an embedded
  // NUL; neither belongs to the standard text form.
  if (text.empty() || text.find('%') != std::string_view::npos ||
      text.find('\0') != std::string_view::npos) {
    return std::nullopt;
  }
  asio::error_code error;
  const auto address = asio::ip::make_address(std::string(text), error);
  if (error) return std::nullopt;
  return address;
}

}  // namespace selvaro

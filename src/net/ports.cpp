#include "net/ports.hpp"

#include "core/utf8.hpp"

namespace selvaro {

std::optional<std::uint16_t> parse_port(std::string_view entry) {
  if (!entry.empty() && entry.front() == '+') entry.remove_prefix(1);
  if (entry.empty()) return std::nullopt;
  std::uint32_t value = 0;
  for (const char c : entry) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    if (value > 65535) return std::nullopt;  // also stops any overflow of long digit runs
  }
  return static_cast<std::uint16_t>(value);
}

std::vector<std::uint16_t> parse_ports(std::string_view text) {
  std::vector<std::uint16_t> ports;
  for (;;) {
    const auto comma = text.find(',');
    if (const auto port = parse_port(trim_unicode(text.substr(0, comma)))) ports.push_back(*port);
    if (comma == std::string_view::npos) return ports;
    text.remove_prefix(comma + 1);
  }
}

std::optional<std::string_view> first_invalid_port_entry(std::string_view text) {
  for (;;) {
    const auto comma = text.find(',');
    const std::string_view entry = trim_unicode(text.substr(0, comma));
    if (!entry.empty() && !parse_port(entry)) return entry;
    if (comma == std::string_view::npos) return std::nullopt;
    text.remove_prefix(comma + 1);
  }
}

}  // namespace selvaro

#include "net/link_target.hpp"

#include <net/if.h>

#include <algorithm>
#include <charconv>
#include <cstdint>

#include "core/utf8.hpp"
#include "net/targets.hpp"

namespace selvaro {

namespace {

// Networks of this prefix and longer are counted through as usual.
constexpr unsigned kCountablePrefix = 112;

asio::ip::address_v6 masked(const asio::ip::address_v6& address, unsigned prefix) {
  auto bytes = address.to_bytes();
  for (unsigned i = 0; i < bytes.size(); ++i) {
    const unsigned first = i * 8;
    if (first >= prefix)
      bytes[i] = 0;
    else if (prefix - first < 8)
      bytes[i] = static_cast<std::uint8_t>(bytes[i] & (0xFF << (8 - (prefix - first))));
  }
  return asio::ip::address_v6(bytes);
}

// What the kernel accepts as an interface name: 1 to 15 bytes, no '/' or blank.
bool plausible_interface_name(std::string_view name) {
  return !name.empty() && name.size() < IFNAMSIZ &&
         std::none_of(name.begin(), name.end(),
                      [](char c) { return c == '/' || c == ':' || c <= ' ' || c == 0x7F; });
}

}  // namespace

asio::ip::address_v6 all_nodes_group() {
  return asio::ip::address_v6({0xff, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1});
}

bool in_network(const asio::ip::address_v6& address, const asio::ip::address_v6& network,
                unsigned prefix) {
  const auto a = address.to_bytes();
  const auto n = network.to_bytes();
  for (unsigned bit = 0; bit < prefix; bit += 8) {
    const unsigned bits = std::min(8u, prefix - bit);
    const auto mask = static_cast<std::uint8_t>(0xFF << (8 - bits));
    if ((a[bit / 8] & mask) != (n[bit / 8] & mask)) return false;
  }
  return true;
}

bool LinkTarget::holds(const asio::ip::address_v6& address) const {
  // All nodes answer from their link-local address, the echo's scope.
  return all_nodes() ? address.is_link_local() : in_network(address, network, prefix);
}

std::optional<LinkTarget> parse_link_target(std::string_view text) {
  text = trim_unicode(text);
  LinkTarget target;
  if (const auto percent = text.find('%'); percent != std::string_view::npos) {
    target.interface = std::string(text.substr(percent + 1));
    if (!plausible_interface_name(target.interface)) return std::nullopt;
    text = text.substr(0, percent);
  }
  const auto slash = text.find('/');
  const auto address = parse_ipv6_strict(text.substr(0, slash));
  if (!address) return std::nullopt;
  if (slash == std::string_view::npos) {
    if (address->to_bytes() != all_nodes_group().to_bytes()) return std::nullopt;
    target.network = all_nodes_group();
    target.prefix = 128;
    return target;
  }
  const std::string_view digits = text.substr(slash + 1);
  unsigned prefix = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), prefix);
  if (error != std::errc() || end != digits.data() + digits.size() || digits.empty() ||
      (digits.size() > 1 && digits[0] == '0') || prefix >= kCountablePrefix)
    return std::nullopt;
  target.network = masked(*address, prefix);
  target.prefix = prefix;
  return target;
}

}  // namespace selvaro

#include "net/ssdp.hpp"

#include <charconv>

#include "core/ascii.hpp"
#include "net/sockaddr.hpp"
#include "net/targets.hpp"

namespace selvaro {
namespace {

constexpr std::size_t kMaxValue = 512;

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

bool printable(std::string_view s) {
  for (const char c : s) {
    if (c < 0x20 || c > 0x7E) return false;
  }
  return true;
}

// The address and port of an authority ("198.18.0.7:49152", "[fd00::7]");
// null when it is anything else, a name included.
struct Authority {
  asio::ip::address address;
  std::uint16_t port = 80;
};
std::optional<Authority> parse_authority(std::string_view text) {
  std::string_view host = text;
  std::string_view port;
  if (!text.empty() && text.front() == '[') {
    const auto close = text.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = text.substr(1, close - 1);
    const auto rest = text.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return std::nullopt;
      port = rest.substr(1);
    }
  } else if (const auto colon = text.find(':'); colon != std::string_view::npos) {
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
  }
  auto address = parse_ip_strict(host);
  if (!address) return std::nullopt;
  Authority authority{*address, 80};
  if (!port.empty()) {
    unsigned value = 0;
    const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
    if (error != std::errc{} || end != port.data() + port.size() || value == 0 || value > 65535) {
      return std::nullopt;
    }
    authority.port = static_cast<std::uint16_t>(value);
  }
  return authority;
}

}  // namespace

asio::ip::address ssdp_group(bool ipv6) {
  if (ipv6) return asio::ip::make_address_v6("ff02::c");
  return asio::ip::make_address_v4("239.255.255.250");
}

std::string ssdp_search(bool ipv6) {
  std::string request = "M-SEARCH * HTTP/1.1\r\nHOST: ";
  request += ipv6 ? "[ff02::c]" : "239.255.255.250";
  request += ":1900\r\nMAN: \"ssdp:discover\"\r\nMX: 1\r\nST: ssdp:all\r\n\r\n";
  return request;
}

std::optional<SsdpAnswer> parse_ssdp_answer(std::string_view datagram) {
  const auto first_end = datagram.find('\n');
  const auto status = trim(datagram.substr(0, first_end));
  if (!ascii_istarts_with(status, "HTTP/1.") || status.size() < 12 ||
      status.substr(8, 4) != " 200") {
    return std::nullopt;
  }
  SsdpAnswer answer;
  std::string_view rest =
      first_end == std::string_view::npos ? std::string_view{} : datagram.substr(first_end + 1);
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    const auto line = trim(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    if (line.empty()) break;  // the end of the headers
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const auto name = trim(line.substr(0, colon));
    const auto value = trim(line.substr(colon + 1));
    if (value.size() > kMaxValue || !printable(value)) continue;
    std::string* slot = nullptr;
    if (ascii_iequals(name, "LOCATION")) slot = &answer.location;
    if (ascii_iequals(name, "SERVER")) slot = &answer.server;
    if (ascii_iequals(name, "ST")) slot = &answer.st;
    if (ascii_iequals(name, "USN")) slot = &answer.usn;
    if (slot != nullptr && slot->empty()) *slot = std::string(value);
  }
  return answer;
}

std::optional<std::string> upnp_description_url(std::string_view location,
                                                const asio::ip::address& from) {
  constexpr std::string_view kScheme = "http://";
  if (!ascii_istarts_with(location, kScheme) || location.size() > kMaxValue ||
      !printable(location)) {
    return std::nullopt;
  }
  const auto after = location.substr(kScheme.size());
  const auto path_at = after.find_first_of("/?#");
  const auto authority_text = after.substr(0, path_at);
  std::string_view path = path_at == std::string_view::npos ? "/" : after.substr(path_at);
  if (path.front() != '/' || path.find_first_of(" \\#") != std::string_view::npos) {
    return std::nullopt;
  }
  const auto authority = parse_authority(authority_text);
  if (!authority || unmapped(authority->address) != unmapped(from)) return std::nullopt;
  std::string url(kScheme);
  const auto host = unmapped(authority->address);
  if (host.is_v6()) {
    url += '[';
    url += address_text(host);
    url += ']';
  } else {
    url += address_text(host);
  }
  url += ':';
  url += std::to_string(authority->port);
  url += path;
  return url;
}

}  // namespace selvaro

#pragma once
// SSDP, the search UPnP devices answer (routers, TVs, speakers, NAS): the
// question sent once to a link's group, the answers' headers, and which
// description address is safe to fetch. Sending is the caller's.
#include <asio/ip/address.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace selvaro {

inline constexpr std::uint16_t kSsdpPort = 1900;
// 239.255.255.250, or ff02::c on an IPv6 link.
asio::ip::address ssdp_group(bool ipv6);

// An M-SEARCH for every kind of device, answered within a second (MX 1).
std::string ssdp_search(bool ipv6);

struct SsdpAnswer {
  std::string location;  // where the device's description is
  std::string server;    // "Linux/5.4 UPnP/1.0 …"
  std::string st;        // what the answer is about
  std::string usn;       // the unique name of the device and service
};

// The headers of an answer ("HTTP/1.1 200 OK" and headers; names in any
// case); null for anything else. Values are trimmed and kept only when they
// are printable ASCII, at most 512 bytes each.
std::optional<SsdpAnswer> parse_ssdp_answer(std::string_view datagram);

// The description address to fetch for an answer from `from`: only plain
// http, only to the answering address itself, without user name; rewritten
// from its parts so that nothing unchecked reaches the fetch. Null
// otherwise: a device's answer must not send the scan to another host.
std::optional<std::string> upnp_description_url(std::string_view location,
                                                const asio::ip::address& from);

}  // namespace selvaro

#pragma once
// A UPnP device's description (the XML its SSDP answer points to): what the
// device calls itself and what it is. Read with expat; fetching is the
// caller's.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace selvaro {

// Descriptions larger than this are not read.
inline constexpr std::size_t kMaxUpnpDescription = std::size_t{64} * 1024;

struct UpnpDevice {
  std::string friendly_name;  // "Wohnzimmer TV"
  std::string manufacturer;   // "Samsung Electronics"
  std::string model_name;     // "UE55TU7090"
  std::string device_type;    // "urn:schemas-upnp-org:device:MediaRenderer:1"

  bool operator==(const UpnpDevice&) const = default;
};

// The root device's fields; null when the text is no well-formed
// description, declares entities, is larger than kMaxUpnpDescription or
// names no device. Texts are trimmed, valid UTF-8 without control
// characters, at most 256 bytes each.
std::optional<UpnpDevice> parse_upnp_description(std::string_view xml);

}  // namespace selvaro

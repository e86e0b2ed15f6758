#pragma once
// Fetches a UPnP device's description from the address its SSDP answer gave,
// within tight bounds: it is the one request a scan sends that a device
// chose the target of.
#include <chrono>
#include <optional>
#include <string>

namespace selvaro {

// The body of a plain-http GET of `url` (as upnp_description_url() built it:
// an address, no name to look up), or null on any failure: another scheme,
// no 2xx answer, a redirect (never followed), a body larger than
// kMaxUpnpDescription, or no answer within `timeout`. No proxy is asked.
// Blocks: never on the GUI thread.
std::optional<std::string> fetch_upnp_description(const std::string& url,
                                                  std::chrono::milliseconds timeout);

}  // namespace selvaro

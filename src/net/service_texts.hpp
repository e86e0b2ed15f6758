// Texts of what a service sent: its first line, made safe to show, and the
// short text of its cell.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "net/service_info.hpp"

namespace selvaro {

// The longest greeting kept, in bytes of the escaped text.
inline constexpr std::size_t kMaxGreeting = 200;

// The first line of what a service sent first, at most kMaxGreeting bytes:
// printable UTF-8 kept, every other byte (and the backslash) written as
// \xNN, trailing white space dropped. MySQL's binary handshake gives
// "MySQL <version>" where the version is readable, else nothing; nothing
// also for an empty line.
std::optional<std::string> greeting_line(std::string_view bytes);

// The short text of a service's cell: "OpenSSH 9.2" from an SSH greeting,
// "nginx 1.22" from a Server header, "TLS · 47 Tage" where only the
// certificate is known, else the start of the greeting or the page's title.
std::string service_text(const ServiceInfo& info);

// The same without what changes by the day: "TLS" where the cell counts the
// certificate's days, so that a text kept between runs compares.
std::string service_kept_text(const ServiceInfo& info);

// An HTTP Server header's product and short version: "nginx/1.22.1" →
// "nginx 1.22", "Apache/2.4.57 (Debian)" → "Apache 2.4".
std::string server_product_text(std::string_view server);

}  // namespace selvaro

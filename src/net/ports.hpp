// Port text to an ordered list of TCP ports.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace selvaro {

// Comma-separated entries, each trimmed and read as "+"? digits with a value
// up to 65535 (leading zeros allowed); other entries are dropped. Order and
// duplicates are kept. Never blocks.
std::vector<std::uint16_t> parse_ports(std::string_view text);

// The first entry parse_ports would drop, trimmed: one that is not empty and
// no port ("8o", "-1", "65536"). Nothing when every entry is a port or empty.
// For the command line, which refuses a mistyped list instead of scanning
// part of it; the window keeps dropping such entries.
std::optional<std::string_view> first_invalid_port_entry(std::string_view text);

// One entry (already trimmed) as a port, or null.
std::optional<std::uint16_t> parse_port(std::string_view entry);

}  // namespace selvaro

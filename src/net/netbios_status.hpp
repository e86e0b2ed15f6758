#pragma once
// NetBIOS node status: the names a Windows machine, a Samba server or a NAS
// keeps for itself, asked with one datagram to its UDP port 137. Only the
// message format lives here; sending is the caller's.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "net/mac_address.hpp"

namespace selvaro {

inline constexpr std::uint16_t kNetbiosNamePort = 137;
inline constexpr std::size_t kNetbiosStatusRequestSize = 50;

struct NetbiosStatus {
  // The machine's own name (its unique workstation name), trailing blanks
  // removed; bytes outside printable ASCII shown as '?'.
  std::string name;
  // The group it belongs to (workgroup or domain); empty when it names none.
  std::string workgroup;
  // The hardware address the host reports; null when it reports zeros
  // (Samba does).
  std::optional<HardwareAddress> unit_id;

  bool operator==(const NetbiosStatus&) const = default;
};

// The node-status question for every name the host has ("*"), with the
// transaction id `id`.
std::array<std::uint8_t, kNetbiosStatusRequestSize> netbios_status_request(std::uint16_t id);

// The answer to the request with transaction id `id`; null for anything
// else: another id, an error, a message cut short or bent out of shape, or
// an answer that names no machine. Reads only within `message`.
std::optional<NetbiosStatus> parse_netbios_status(std::span<const std::uint8_t> message,
                                                  std::uint16_t id);

}  // namespace selvaro

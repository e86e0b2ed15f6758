// A scan's target as the addresses to probe: an IPv6 link is discovered with
// one echo to all its nodes, every other target expanded as usual.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "net/targets.hpp"
#include "scanner/scan_progress.hpp"

namespace selvaro {

// How long the discovery's echo collects answers: an echo probe's deadline.
inline constexpr std::chrono::milliseconds kLinkDiscoveryWait{1000};
// Neighbour entries confirmed this recently join the echo's answers: hosts
// that drop echo but spoke with this machine lately. Their probes tell.
inline constexpr std::chrono::seconds kRecentNeighbour{60};

// Why a link target cannot be discovered here (no interface named for a
// link-local target, the network on no interface of this machine); null
// for a local link and for every target that is not a link. Cheap: reads
// the interface list only, sends nothing.
std::optional<std::string> link_target_problem(std::string_view text);

// The target's addresses, or why it has none. A link target sends one echo
// to ff02::1 on its interface and tells `note` (when given) before and
// after. Blocking: a lookup or the discovery's wait.
TargetExpansion expand_scan_target(std::string_view text,
                                   const std::function<void(const LinkDiscoveryNote&)>& note = {});

// The IPv6 addresses of the devices on the links an IPv4 target lies on
// (where its first and last addresses are on-link), by hardware address:
// "aa:bb:cc:dd:ee:ff" → "fd00::5 fe80::5", global ones first. One echo to
// all nodes per link; `note` is told as for a link target. Blocking.
std::map<std::string, std::string> ipv6_by_hardware_address(
    const TargetList& targets, const std::function<void(const LinkDiscoveryNote&)>& note = {});

}  // namespace selvaro

#include "scanner/scan_targets.hpp"

#include <net/if.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "core/utf8.hpp"
#include "net/link_discovery.hpp"
#include "net/mac_address.hpp"

namespace selvaro {

namespace {

std::string not_local_text(std::string_view text, const LinkTarget& link) {
  const bool needs_interface =
      link.interface.empty() && (link.all_nodes() || link.network.is_link_local());
  return invalid_target_text(
      text, needs_interface
                ? " — eine Link-Adresse braucht ihre Schnittstelle (z. B. fe80::/64%eth0)"
                : " — zu groß zum Durchzählen und an keiner Schnittstelle dieses "
                  "Rechners");
}

}  // namespace

std::optional<std::string> link_target_problem(std::string_view text) {
  const auto link = parse_link_target(text);
  if (!link || find_link(*link)) return std::nullopt;
  return not_local_text(trim_unicode(text), *link);
}

TargetExpansion expand_scan_target(std::string_view text,
                                   const std::function<void(const LinkDiscoveryNote&)>& note) {
  const auto link = parse_link_target(text);
  if (!link) return expand_target(text);
  const auto place = find_link(*link);
  if (!place) return {TargetList{}, not_local_text(trim_unicode(text), *link)};
  LinkDiscoveryNote progress{place->interface, std::nullopt};
  if (note) note(progress);
  auto found = discover_link(*place, *link, kLinkDiscoveryWait, kRecentNeighbour);
  progress.addresses = found.size();
  // Probed in address order, as a network's addresses are.
  std::sort(found.begin(), found.end(),
            [](const asio::ip::address_v6& a, const asio::ip::address_v6& b) {
              return a.to_bytes() < b.to_bytes();
            });
  if (note) note(progress);
  // No host answered: a finished run with nothing found, not an unusable target.
  return {TargetList::addresses({found.begin(), found.end()}), std::string{}};
}

std::map<std::string, std::string> ipv6_by_hardware_address(
    const TargetList& targets, const std::function<void(const LinkDiscoveryNote&)>& note) {
  std::map<std::string, std::string> by_mac;
  if (targets.empty() || !targets[0].is_v4()) return by_mac;
  InterfaceTable interfaces;
  std::vector<int> links;
  for (const auto& end : {targets[0], targets[targets.size() - 1]}) {
    const int ifindex = interfaces.locate(end).neighbour_ifindex;
    if (ifindex > 0 && std::find(links.begin(), links.end(), ifindex) == links.end())
      links.push_back(ifindex);
  }
  std::vector<LinkNeighbour> found;
  for (const int ifindex : links) {
    char name[IF_NAMESIZE] = {};
    if (!::if_indextoname(static_cast<unsigned>(ifindex), name)) continue;
    const auto place = neighbour_place(name);
    if (!place) continue;
    LinkDiscoveryNote progress{place->interface, std::nullopt};
    if (note) note(progress);
    auto on_link = discover_link_neighbours(*place, kLinkDiscoveryWait, kRecentNeighbour);
    progress.addresses = on_link.size();
    if (note) note(progress);
    found.insert(found.end(), on_link.begin(), on_link.end());
  }
  // Global and unique local addresses before the link-local ones.
  std::stable_partition(found.begin(), found.end(),
                        [](const LinkNeighbour& n) { return !n.address.is_link_local(); });
  for (const auto& n : found) {
    std::string& list = by_mac[format_mac(n.hardware)];
    if (!list.empty()) list += ' ';
    list += address_text(n.address);
  }
  return by_mac;
}

}  // namespace selvaro

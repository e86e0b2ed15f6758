#include "scanner/scan_targets.hpp"

#include <utility>
#include <vector>

#include "core/utf8.hpp"
#include "net/link_discovery.hpp"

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
  const auto found = discover_link(*place, *link, kLinkDiscoveryWait, kRecentNeighbour);
  progress.addresses = found.size();
  if (note) note(progress);
  // No host answered: a finished run with nothing found, not an unusable target.
  return {TargetList::addresses({found.begin(), found.end()}), std::string{}};
}

}  // namespace selvaro

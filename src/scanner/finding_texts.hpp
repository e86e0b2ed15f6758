// The German texts of a finding's fields, as the table, its tooltips, the
// exports and the command line write them, and their reading back where a
// file keeps the texts. The only place that knows them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scanner/scan_result.hpp"

namespace selvaro {

// "OFFEN", "ICMP PONG", "ARP ANTWORT" or "NDP ANTWORT".
std::string_view finding_text(FindingKind kind);

// The name when there is one, else "N/A" when the lookup ran and
// "Deaktiviert" when it did not. For a finding: its best_name().
std::string_view host_name_text(const std::optional<std::string>& name, NameLookup lookup);
std::string_view host_name_text(const ScanResult& finding);

// The name the Hostname column shows: the reverse name, else the device's
// own from mDNS, else NetBIOS, else UPnP (an empty name counts as none,
// though an empty reverse name is still given when there is no other);
// null when there is none.
std::optional<std::string_view> best_name(const ScanResult& finding);
// The device's own best name (mDNS, else NetBIOS, else UPnP), the reverse
// name left aside; null when it gave none.
const DeviceName* best_own_name(const DeviceIdentity& device);
// Where best_name() came from, as the CSV's name_source column writes it:
// "dns", "mdns", "netbios", "upnp", or empty.
std::string_view name_source_text(const ScanResult& finding);
// The same words for one source, and back (null for any other text).
std::string_view name_source_text(NameSource source);
std::optional<NameSource> name_source_from_text(std::string_view text);
// Every name of the host with its source, for the name's tooltip:
// "Reverse DNS: host.lan", "mDNS: drucker-buero.local",
// "NetBIOS: BUERO-PC (Arbeitsgruppe HEIM)", "UPnP: Wohnzimmer TV".
std::vector<std::string> name_lines(const ScanResult& finding);
// The "Gerät" cell: the kind's icon, the maker and the model, "🖨️ HP ·
// LaserJet M404"; the maker is the device's own word, else `mac_maker`
// (the hardware address's). Empty when nothing is known.
std::string device_text(const ScanResult& finding, std::string_view mac_maker);

// The hardware address, or "N/A (L3/Remote)" when there is none.
std::string_view mac_text(const std::optional<std::string>& mac);
std::string_view mac_text(const ScanResult& finding);

// The monitor's watch list marks an unknown hardware address "N/A".
std::string_view watch_list_mac_text(const std::optional<std::string>& mac);

// The reverse of the texts above, for files that keep the texts: the
// placeholders become no value, anything else is kept as it is.
std::optional<std::string> mac_from_text(std::string_view text);
struct HostName {
  std::optional<std::string> name;
  NameLookup lookup = NameLookup::Off;
};
HostName host_name_from_text(std::string_view text);

}  // namespace selvaro

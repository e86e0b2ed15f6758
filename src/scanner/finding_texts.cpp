#include "scanner/finding_texts.hpp"

#include <algorithm>
#include <array>

#include "net/mac_address.hpp"
#include "scanner/device_kinds.hpp"

namespace selvaro {
namespace {

constexpr std::string_view kLookupOff = "Deaktiviert";
constexpr std::string_view kNothingFound = "N/A";
constexpr std::string_view kPartSeparator = " · ";

// The device's own sources in the order best_name() prefers them.
constexpr std::array kOwnSources = {NameSource::Mdns, NameSource::Netbios, NameSource::Upnp};

const DeviceName* own_name(const DeviceIdentity& device, NameSource source) {
  const auto it = std::find_if(device.names.begin(), device.names.end(), [&](const DeviceName& n) {
    return n.source == source && !n.name.empty();
  });
  return it == device.names.end() ? nullptr : &*it;
}

bool has_reverse_name(const ScanResult& finding) {
  return finding.hostname && !finding.hostname->empty();
}

std::string_view source_label(NameSource source) {
  switch (source) {
    case NameSource::ReverseDns:
      return "Reverse DNS";
    case NameSource::Mdns:
      return "mDNS";
    case NameSource::Netbios:
      return "NetBIOS";
    case NameSource::Upnp:
      return "UPnP";
  }
  return {};
}

void append_part(std::string& text, std::string_view part, std::string_view separator) {
  if (part.empty()) return;
  if (!text.empty()) text += separator;
  text += part;
}

}  // namespace

std::string_view finding_text(FindingKind kind) {
  switch (kind) {
    case FindingKind::OpenPort:
      return "OFFEN";
    case FindingKind::Echo:
      return "ICMP PONG";
    case FindingKind::ArpOnly:
      return "ARP ANTWORT";
    case FindingKind::NdpOnly:
      return "NDP ANTWORT";
  }
  return {};
}

std::string_view host_name_text(const std::optional<std::string>& name, NameLookup lookup) {
  if (name) return *name;
  return lookup == NameLookup::On ? kNothingFound : kLookupOff;
}

std::string_view host_name_text(const ScanResult& finding) {
  if (const auto name = best_name(finding)) return *name;
  return host_name_text(std::nullopt, finding.name_lookup);
}

std::optional<std::string_view> best_name(const ScanResult& finding) {
  if (has_reverse_name(finding)) return *finding.hostname;
  if (const DeviceName* own = best_own_name(finding.device)) return own->name;
  // An empty reverse name is shown as it came, as it always was.
  if (finding.hostname) return *finding.hostname;
  return std::nullopt;
}

const DeviceName* best_own_name(const DeviceIdentity& device) {
  for (const NameSource source : kOwnSources)
    if (const DeviceName* name = own_name(device, source)) return name;
  return nullptr;
}

std::string_view name_source_text(NameSource source) {
  switch (source) {
    case NameSource::ReverseDns:
      return "dns";
    case NameSource::Mdns:
      return "mdns";
    case NameSource::Netbios:
      return "netbios";
    case NameSource::Upnp:
      return "upnp";
  }
  return {};
}

std::optional<NameSource> name_source_from_text(std::string_view text) {
  for (const NameSource source :
       {NameSource::ReverseDns, NameSource::Mdns, NameSource::Netbios, NameSource::Upnp})
    if (name_source_text(source) == text) return source;
  return std::nullopt;
}

std::string_view name_source_text(const ScanResult& finding) {
  if (has_reverse_name(finding)) return name_source_text(NameSource::ReverseDns);
  const DeviceName* own = best_own_name(finding.device);
  return own ? name_source_text(own->source) : std::string_view();
}

std::vector<std::string> name_lines(const ScanResult& finding) {
  std::vector<std::string> lines;
  if (has_reverse_name(finding))
    lines.push_back(std::string(source_label(NameSource::ReverseDns)) + ": " + *finding.hostname);
  for (const NameSource source : kOwnSources) {
    const DeviceName* name = own_name(finding.device, source);
    if (!name) continue;
    std::string line = std::string(source_label(source)) + ": " + name->name;
    if (!name->group.empty()) line += " (Arbeitsgruppe " + name->group + ")";
    lines.push_back(std::move(line));
  }
  return lines;
}

std::string device_text(const ScanResult& finding, std::string_view mac_maker) {
  const DeviceIdentity& device = finding.device;
  std::string text;
  if (const DeviceKindRow* kind = device_kind(device.kind)) text = kind->icon;
  std::string parts;
  append_part(parts, device.maker.empty() ? mac_maker : device.maker, kPartSeparator);
  append_part(parts, device.model, kPartSeparator);
  append_part(text, parts, " ");
  return text;
}

std::string_view mac_text(const std::optional<std::string>& mac) {
  if (mac) return *mac;
  return kNoMacAddress;
}

std::string_view mac_text(const ScanResult& finding) {
  return mac_text(finding.mac);
}

std::string_view watch_list_mac_text(const std::optional<std::string>& mac) {
  if (mac) return *mac;
  return kNothingFound;
}

std::optional<std::string> mac_from_text(std::string_view text) {
  if (text == kNoMacAddress) return std::nullopt;
  return std::string(text);
}

HostName host_name_from_text(std::string_view text) {
  if (text == kLookupOff) return {std::nullopt, NameLookup::Off};
  if (text == kNothingFound) return {std::nullopt, NameLookup::On};
  return {std::string(text), NameLookup::On};
}

}  // namespace selvaro

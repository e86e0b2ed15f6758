#include "scanner/finding_texts.hpp"

#include "net/mac_address.hpp"

namespace selvaro {
namespace {

constexpr std::string_view kLookupOff = "Deaktiviert";
constexpr std::string_view kNothingFound = "N/A";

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
  return host_name_text(finding.hostname, finding.name_lookup);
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

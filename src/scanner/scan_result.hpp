// One finding of the scanner.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/millis.hpp"
#include "net/service_info.hpp"

namespace selvaro {

// What a finding is: an open port, an echo answer, or a host that answered
// only the address resolution (ARP for IPv4, NDP for IPv6; port 0, like an
// echo). finding_text() writes it.
enum class FindingKind : std::uint8_t { OpenPort, Echo, ArpOnly, NdpOnly };

// Whether the run looked up host names: a finding without a name was not
// asked for one (Off) or was asked and none was found (On).
enum class NameLookup : std::uint8_t { Off, On };

// A fact a host step found beyond the fixed fields, e.g. {"banner", "SSH-2.0"}:
// the exports and the row's tooltip show it without knowing the step.
struct FindingAttribute {
  std::string key;
  std::string value;

  bool operator==(const FindingAttribute&) const = default;
};

// Where a host's name came from, in the order the table prefers them: the
// reverse lookup's name (ScanResult::hostname), then what the device calls
// itself over mDNS, NetBIOS and UPnP.
enum class NameSource : std::uint8_t { ReverseDns, Mdns, Netbios, Upnp };

// A name a device gave for itself.
struct DeviceName {
  NameSource source = NameSource::Mdns;
  std::string name;   // "drucker-buero.local", "BUERO-PC", "Wohnzimmer TV"
  std::string group;  // NetBIOS: the workgroup ("HEIM"); empty otherwise

  bool operator==(const DeviceName&) const = default;
};

// What a device on a local link said about itself, and the kind of device
// that makes it. Every text is bounded and safe to show (checked UTF-8, no
// control characters); empty when the device did not say.
struct DeviceIdentity {
  std::vector<DeviceName> names;      // each source at most once, in NameSource order
  std::string maker;                  // its own word for its maker (UPnP manufacturer)
  std::string model;                  // mDNS model/ty/product, else UPnP modelName
  std::string device_type;            // UPnP deviceType ("urn:…:device:MediaServer:1")
  std::vector<std::string> services;  // mDNS service types it answered ("_ipp._tcp")
  // The row of device_kinds() it matched ("printer"); empty: unknown.
  std::string kind;

  bool empty() const { return names.empty() && maker.empty() && model.empty() && kind.empty(); }
  bool operator==(const DeviceIdentity&) const = default;
};

// The exports and the table write the fields through finding_texts.hpp.
struct ScanResult {
  std::string ip;
  // Null when the host is not on a link of ours or its entry is unknown.
  std::optional<std::string> mac;
  // The reverse name, when the lookup ran and found one.
  std::optional<std::string> hostname;
  NameLookup name_lookup = NameLookup::Off;
  std::uint16_t port = 0;  // 0 marks an ICMP or address-resolution finding
  FindingKind kind = FindingKind::OpenPort;
  Millis latency_ms = 0;
  // The device's IPv6 addresses, found by hardware address when the run
  // looked for IPv6 neighbours: space-separated, empty otherwise.
  std::string ipv6 = {};
  // The step's own facts, in its order; today's steps have none.
  std::vector<FindingAttribute> attributes = {};
  // What the device said about itself; names arrive while the run goes on,
  // and every row of the host gets them.
  DeviceIdentity device = {};
  // What answers on an open port, when the run asked ("Dienste erkennen");
  // it arrives after the row, which is filled in place.
  std::optional<ServiceInfo> service = {};

  bool operator==(const ScanResult&) const = default;
};

}  // namespace selvaro

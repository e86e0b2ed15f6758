// The devices this machine has seen on its networks, one per hardware
// address (by address for hosts without one, such as those behind a router),
// and what happened to them: fed by scans and by the kernel's neighbour
// events, merged here, with the alerts a watch over the own network raises.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/host_sighting.hpp"

namespace selvaro {

class MacVendors;

// Bounds of the list, so that its file stays small and a flood of random
// addresses cannot grow it without end.
inline constexpr std::size_t kMaxDevices = 16'384;
inline constexpr std::size_t kMaxDeviceAddresses = 8;  // per family
inline constexpr std::size_t kMaxDeviceEvents = 20;
inline constexpr std::size_t kMaxOwnNameBytes = 64;

// One line of a device's history, newest last.
struct DeviceEvent {
  enum class Kind : std::uint8_t { Joined, HardwareChanged, Flipping, Vanished, Returned };
  std::int64_t time = 0;  // seconds since the epoch
  Kind kind = Kind::Joined;
  std::string text;      // "Neues Gerät im Netz: 198.18.0.7"
  bool warning = false;  // drawn red: the gateway's address, a flipping one

  bool operator==(const DeviceEvent&) const = default;
};

struct DeviceRecord {
  // "aa:bb:cc:dd:ee:ff" in lower case; empty for a device known by address.
  std::string mac;
  std::vector<std::string> ipv4;  // where it answers now, newest first
  std::vector<std::string> ipv6;
  std::string own_name;  // the user's
  std::string name;      // the best name it or the network gave
  std::string maker;     // of its hardware address, or what it said
  std::string model;
  std::string kind;  // an id of device_kinds(); empty: unknown
  std::int64_t first_seen = 0;
  std::int64_t last_seen = 0;
  bool known = false;          // acknowledged by the user ("bekannt")
  std::uint32_t missed = 0;    // watch scans of its network in a row without it
  bool vanished_said = false;  // "Gerät verschwunden" was raised for this absence
  std::vector<DeviceEvent> events;

  // The key: its hardware address, else its one address.
  const std::string& id() const;
  // A locally administered (random, private) hardware address.
  bool random_mac() const;
  // The user's name, else the device's, else its first address.
  const std::string& shown_name() const;

  bool operator==(const DeviceRecord&) const = default;
};

using DeviceSighting = HostSighting;

// What the user is told, and the device's history keeps.
struct DeviceAlert {
  enum class Kind : std::uint8_t { NewDevice, HardwareChanged, Flipping, Vanished };
  Kind kind = Kind::NewDevice;
  std::string summary;  // "Neues Gerät im Netz"
  std::string body;
  bool warning = false;
  std::string device;  // the id of the device it is about

  bool operator==(const DeviceAlert&) const = default;
};

// The hardware addresses an address changed between lately: the flip rule
// looks at them. Only changes are noted, so an address keeps few.
struct AddressChanges {
  // Each hardware address with the last time the address changed to or from it.
  std::vector<std::pair<std::string, std::int64_t>> macs;
  std::int64_t last_change = 0;
  bool flip_said = false;  // said once per episode of flips
};

struct DeviceBook {
  std::vector<DeviceRecord> devices;
  // Changes whenever the list does: the panel rebuilds its sorted view then.
  std::uint64_t version = 0;
  // Changes when more than the times of sightings did: a device, an
  // address, a name or an event came.
  std::uint64_t shown_changes = 0;
  // Recent hardware changes by address (not kept in the file), bounded.
  std::unordered_map<std::string, AddressChanges> changes;
  // A scan filled the list once: from then on each new device is told. Until
  // then (an empty list, or one only neighbour events filled) nobody is.
  bool baseline_taken = false;
  // The line the tab shows after the first scan filled the list.
  std::string baseline_line;
};

struct MergeRules {
  std::int64_t now = 0;  // seconds since the epoch
  // Raise alerts (the watch is on); without, the list is only kept.
  bool alerts = false;
  // The sightings are a scan's (else the kernel's neighbour events).
  bool from_scan = true;
  // The default gateway's address: a change of its hardware address is
  // the warning of an attack.
  std::string gateway;
  // Alerts for new devices with random hardware addresses.
  bool random_alerts = true;
  // An address that answers with another hardware address again within
  // this time of its last change is flipping.
  std::int64_t flip_window = 600;
  const MacVendors* vendors = nullptr;
};

// Merges what one scan or event saw. The first scan fills the list without
// an alert per device (the list's baseline).
std::vector<DeviceAlert> merge_sightings(DeviceBook& book, std::span<const DeviceSighting> seen,
                                         const MergeRules& rules);

// After a watch scan of `network` (e.g. "198.18.0.0/24"): every device with
// an address in it that the scan did not see counts one more miss; an
// acknowledged one missed `limit` times in a row (0: never) is reported
// gone, once.
std::vector<DeviceAlert> count_missed(DeviceBook& book, std::string_view network,
                                      std::span<const DeviceSighting> seen, std::uint32_t limit,
                                      std::int64_t now);

// The device with this id; null when there is none.
DeviceRecord* find_device(DeviceBook& book, std::string_view id);
const DeviceRecord* find_device(const DeviceBook& book, std::string_view id);

// The user's name for the device that holds `mac`, else the one known by
// `ip`; empty when the user named none.
std::string own_name_of(const DeviceBook& book, std::string_view mac, std::string_view ip);

}  // namespace selvaro

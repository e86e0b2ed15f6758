// What a finished scan found, kept for its target so that the next run of
// the same target can tell what changed: each host's hardware address, name,
// open ports and echo answer, and which probes the run tried.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scanner/scan_result.hpp"

namespace selvaro {

// A run keeps at most this much of its inventory; what is beyond is dropped
// and the inventory marked incomplete (its missing hosts are then never
// called new). A full inventory is a file of a few megabytes.
inline constexpr std::size_t kInventoryMaxHosts = 65'536;
inline constexpr std::size_t kInventoryMaxPorts = 262'144;

// What answered on an open port, as the service step told it.
struct PortService {
  std::uint16_t port = 0;
  std::string text;  // service_kept_text: "OpenSSH 9.2", "nginx 1.22", "TLS"
  // The certificate's end of validity (seconds since the epoch), when TLS.
  std::optional<std::int64_t> cert_not_after = {};

  bool operator==(const PortService&) const = default;
};

// The file keeps the address and name as the exports write them.
struct InventoryHost {
  std::string ip;
  std::optional<std::string> mac;       // as in ScanResult
  std::optional<std::string> hostname;  // as in ScanResult
  NameLookup name_lookup = NameLookup::Off;
  std::vector<std::uint16_t> ports;  // open ones, ascending, each once
  bool echo = false;                 // answered the echo probe
  // What the device said of itself: its best own name (best_own_name) with
  // the source of that name, its model and the id of its kind; empty when it
  // said nothing (name_source counts only beside a device_name).
  std::string device_name = {};
  NameSource name_source = NameSource::Mdns;
  std::string model = {};
  std::string kind = {};
  // Open ports whose service said something (the run asked: "Dienste
  // erkennen"), ascending, each among `ports` and once.
  std::vector<PortService> services = {};

  bool operator==(const InventoryHost&) const = default;
};

struct ScanInventory {
  std::string target;
  std::int64_t time = 0;                   // the run's end, seconds since the epoch
  std::vector<std::uint16_t> ports_tried;  // ascending, each once
  bool echo_tried = false;
  bool complete = true;              // false: hosts were dropped at the caps above
  std::vector<InventoryHost> hosts;  // in order of first finding

  bool operator==(const ScanInventory&) const = default;
};

// A hardware address worth comparing: six colon-separated hex octets, not the
// placeholders of hosts whose address is unknown.
bool is_real_mac(std::string_view mac);

// The inventory of a run's findings, ports tried given as the port list.
ScanInventory inventory_of(std::string target, std::int64_t time,
                           const std::vector<std::uint16_t>& port_list, bool echo_tried,
                           const std::vector<ScanResult>& findings);

// The file's text: {"version": 1, "target", "time", "ports_tried": [[first,
// last], …], "echo_tried", "complete", "hosts": [{"ip", "mac", "name",
// "ports", "echo"}, …]}; a host's "device_name", "name_source", "model" and
// "kind" only where they are known, so that a file of hosts without them
// reads as one written before the devices said anything; likewise
// "services": [[port, text], [port, text, cert_not_after], …].
std::string inventory_json(const ScanInventory& inventory);
// Null when the text is not an inventory.
std::optional<ScanInventory> parse_inventory(std::string_view text);

// Where inventories are kept between runs; any thread.
class ScanHistory {
 public:
  virtual ~ScanHistory() = default;
  // The inventory last kept for exactly this target text. May block on a
  // file: never on the GUI thread.
  virtual std::optional<ScanInventory> previous(const std::string& target) = 0;
  // Keeps `inventory` as the newest of its target: previous() answers with it
  // from now on. Quick; the writing is left to flush().
  virtual void keep(ScanInventory inventory) = 0;
  // Writes what keep() was given. May block: never on the GUI thread.
  virtual void flush() = 0;
};

}  // namespace selvaro

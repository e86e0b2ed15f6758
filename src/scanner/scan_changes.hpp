// What changed between the inventory kept from a target's last run and the
// findings of the run now: new hosts, ports newly open or no longer open,
// vanished hosts and changed hardware addresses. A probe only one of the two
// runs tried (a port, the echo) is not compared.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "scanner/scan_inventory.hpp"
#include "scanner/scan_result.hpp"

namespace selvaro {

// The last run's inventory, indexed for the run now (built off the GUI thread
// when the run starts; read by the table for each row it draws).
class PreviousScan {
 public:
  PreviousScan(ScanInventory inventory, const std::vector<std::uint16_t>& port_list,
               bool echo_tried);

  const ScanInventory& inventory() const { return inventory_; }
  const InventoryHost* host(const std::string& ip) const;
  // Both runs tried this finding's probe (its port, the echo; a port-0
  // finding of another kind is always compared).
  bool compared(const ScanResult& finding) const;
  bool port_compared(std::uint16_t port) const;
  bool echo_compared() const { return echo_compared_; }

 private:
  ScanInventory inventory_;
  std::unordered_map<std::string, std::size_t> by_ip_;
  std::vector<std::uint16_t> ports_compared_;  // ascending
  bool echo_compared_ = false;
};

// How one row is marked while findings arrive.
struct FindingMark {
  bool is_new = false;       // a new host, or a port (echo) newly open on a known one
  bool mac_changed = false;  // a known host whose hardware address differs
  std::string previous_mac;  // when changed: the address last time

  bool operator==(const FindingMark&) const = default;
};
FindingMark mark_finding(const PreviousScan& previous, const ScanResult& finding);

// A host is named by its address, or "name (address)" when it has a name
// (now, else last time: the best name, see finding_texts.hpp).
struct ScanChanges {
  std::int64_t previous_time = 0;  // when the last run ended (seconds since the epoch)
  std::vector<std::string> new_hosts;
  std::vector<std::string> new_ports;  // "127.0.0.1 Port 8080", "… ICMP"
  std::vector<std::string> vanished_hosts;
  std::vector<std::string> closed_ports;  // open last time, closed now
  std::vector<std::string> mac_changes;   // "host: new (zuvor old)"
  // Ports both runs saw open with a service: "host 22: OpenSSH 9.2 →
  // OpenSSH 9.6", "host 443: Zertifikat erneuert (gültig bis 03.02.2028)".
  std::vector<std::string> service_changes;

  std::size_t added() const { return new_hosts.size() + new_ports.size(); }
  std::size_t vanished() const { return vanished_hosts.size() + closed_ports.size(); }
  bool operator==(const ScanChanges&) const = default;
};
// The comparison of a finished run's findings with the last run.
ScanChanges compare_scans(const PreviousScan& previous, const std::vector<ScanResult>& findings);

// "vor 45 s", "vor 5 Min.", "vor 2 Std.", "vor 3 Tagen".
std::string age_text(std::int64_t seconds);
// "Seit dem letzten Scan (vor 2 Std.): 2 neu, 1 verschwunden, 1 MAC geändert"
// (", 2 Dienste geändert" after it when there are such), or "…: keine
// Änderungen".
std::string changes_line(const ScanChanges& changes, std::int64_t now);
// One line per change for the tooltip, at most `limit` and then a line that
// counts the rest.
std::vector<std::string> changes_details(const ScanChanges& changes, std::size_t limit = 40);

}  // namespace selvaro

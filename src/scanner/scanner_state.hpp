// The scanner tab's state: its inputs, the findings and the run they belong to.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/host_sighting.hpp"
#include "core/run_guard.hpp"
#include "core/shared.hpp"
#include "net/mac_vendors.hpp"
#include "scanner/host_step.hpp"
#include "scanner/own_network_target.hpp"
#include "scanner/result_order.hpp"
#include "scanner/scan_inventory.hpp"
#include "scanner/scan_progress.hpp"
#include "scanner/scan_result.hpp"

namespace selvaro {

struct ScannerState {
  std::string target = "192.168.1.0/24";
  // The network the "own network" button beside the target fills in.
  OwnNetworkView own_network;
  std::string ports = "22, 80, 443, 445, 8080";
  // The host steps turned on; the tab shows a checkbox per optional step.
  StepSet steps = default_steps();
  bool ipv6_neighbours = false;
  // The scan runs: running while one lasts; its generation keeps a cancelled
  // run's late findings and its end away from a run started after it.
  RunGuard run{RunGuard::Policy::NewestWins};
  Shared<std::vector<ScanResult>> results = make_shared_value<std::vector<ScanResult>>();
  // Hosts probed and elapsed time of the newest run, for the progress bar.
  Shared<ScanProgress> progress = make_shared_value<ScanProgress>();
  // The comparison with the target's last run, and how the newest run ended.
  Shared<ScanReport> report = make_shared_value<ScanReport>();
  // Where finished runs are kept for the next comparison; null compares.
  std::shared_ptr<ScanHistory> history;
  // The most findings a run keeps (a run reaching it ends there).
  std::uint64_t findings_limit = kScanFindingsLimit;
  // Why the last start ran nothing: a target whose fault shows without a
  // lookup (the window's thread only; a name the resolver does not know is
  // said in the report's end).
  std::string target_problem;
  // Why the last export could not write its file; empty when it could.
  Shared<std::string> export_problem = make_shared_value<std::string>();
  // Makers of hardware addresses, loaded when the table first needs them.
  std::shared_ptr<MacVendorSource> vendors = std::make_shared<MacVendorSource>();
  // Told the hosts of each run as it ends (the device list); empty: nobody.
  std::function<void(std::vector<HostSighting>)> hosts_seen;
  // The results table's chosen order and its index; GUI thread only.
  ResultOrder result_order;
};

}  // namespace selvaro

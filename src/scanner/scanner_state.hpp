// The scanner tab's state: its inputs, the findings and the run they belong to.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/run_guard.hpp"
#include "core/shared.hpp"
#include "scanner/result_order.hpp"
#include "scanner/scan_progress.hpp"
#include "scanner/scan_result.hpp"

namespace selvaro {

struct ScannerState {
  std::string scan_target = "192.168.1.0/24";
  std::string scan_ports = "22, 80, 443, 445, 8080";
  bool icmp_enabled = true;
  bool reverse_dns_enabled = true;
  SharedFlag is_scanning = make_flag(false);
  Shared<std::vector<ScanResult>> scan_results = make_shared_value<std::vector<ScanResult>>();
  // Identity of the newest scan run; keeps a cancelled run's late findings
  // and its final flag store away from a run started after it.
  std::shared_ptr<std::atomic<std::uint64_t>> scan_run_id =
      std::make_shared<std::atomic<std::uint64_t>>(0);
  // Starts, cancels and ends runs over the two fields above.
  RunGuard scan_guard{is_scanning, scan_run_id, RunGuard::Policy::NewestWins};
  // Hosts probed and elapsed time of the newest run, for the progress bar.
  Shared<ScanProgress> scan_progress = make_shared_value<ScanProgress>();
  // Why the last export could not write its file; empty when it could.
  Shared<std::string> export_problem = make_shared_value<std::string>();
  // The results table's chosen order and its index; GUI thread only.
  ResultOrder scan_result_order;
};

}  // namespace selvaro

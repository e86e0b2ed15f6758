// The scan run: expands the target, probes every address, fills scan_results.
#pragma once

#include <asio/awaitable.hpp>
#include <asio/ip/address.hpp>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/shared.hpp"
#include "scanner/scan_progress.hpp"
#include "scanner/scan_result.hpp"

namespace selvaro {

struct ScannerState;
class TaskContext;

inline constexpr std::size_t kScanParallelHosts = 100;
inline constexpr std::uint64_t kScanIcmpTimeoutMs = 300;
inline constexpr std::chrono::milliseconds kScanConnectDeadline{250};

// What a run works on: copies taken when it starts.
struct ScanRequest {
  std::string target;
  std::string ports;
  bool icmp_enabled = true;
  bool reverse_dns_enabled = true;
};

// The shared values a run writes, and its identity. A run counts as cancelled
// when `is_scanning` is false or `run_id` has moved past `id` (a newer run
// started); it then appends nothing more, counts no more hosts and leaves
// the flag alone.
struct ScanHandles {
  SharedFlag is_scanning;
  Shared<std::vector<ScanResult>> results;
  std::shared_ptr<std::atomic<std::uint64_t>> run_id;
  std::uint64_t id = 0;
  std::shared_ptr<TaskContext> ctx;
  Shared<ScanProgress> progress;
};

// GUI thread, the start button: under the list's lock takes a new run id,
// sets is_scanning, empties scan_results and resets scan_progress; then
// spawns a detached run with copies of the inputs.
void start_scan(ScannerState& state, TaskContext& ctx);
// GUI thread, the cancel button: clears is_scanning.
void cancel_scan(ScannerState& state);

// The first half of start_scan: the handles of a new run, already marked as
// started (new id, flag set, list emptied, all under the list's lock).
ScanHandles begin_scan(ScannerState& state, TaskContext& ctx);

// The run itself. At most kScanParallelHosts addresses are probed at once, in
// list order; addresses are taken from the target list one by one as permits
// free up, so memory does not grow with the number of addresses. Ends by
// clearing is_scanning (if no newer run started) and one repaint request.
asio::awaitable<void> run_scan(ScanRequest request, ScanHandles handles);

}  // namespace selvaro

// The scan run: expands the target, probes every address, fills the results.
#pragma once

#include <asio/awaitable.hpp>
#include <asio/ip/address.hpp>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/host_sighting.hpp"
#include "core/run_guard.hpp"
#include "core/shared.hpp"
#include "scanner/host_step.hpp"
#include "scanner/scan_inventory.hpp"
#include "scanner/scan_progress.hpp"
#include "scanner/scan_result.hpp"

namespace selvaro {

struct ScannerState;
class TaskContext;

inline constexpr std::size_t kScanParallelHosts = 100;
inline constexpr std::uint64_t kScanIcmpTimeoutMs = 300;
inline constexpr std::chrono::milliseconds kScanConnectDeadline{250};
// Connection attempts waiting for an answer at once: per host, so that a
// small device sees no flood (a burst of 100 SYNs; only its open ports keep
// half-open state, and those answer at once), and per run, within the
// descriptor limit. 200 ports of a dropping host take two deadlines.
inline constexpr std::size_t kScanHostAttempts = 100;
inline constexpr std::size_t kScanRunAttempts = 1000;
// How long a probe waits for a free descriptor (retrying) before the run
// ends with that error instead of reporting ports or echoes it never probed.
inline constexpr std::chrono::seconds kScanDescriptorPatience{10};

// What a run works on: copies taken when it starts.
struct ScanRequest {
  std::string target;
  std::string ports;
  // The host steps turned on (see host_steps()).
  StepSet steps = default_steps();
  std::uint64_t findings_limit = kScanFindingsLimit;
  // An IPv4 scan of a local link also finds the devices' IPv6 addresses
  // (one echo to all nodes of the link, and the neighbour entries).
  bool ipv6_neighbours = false;
};

// What a run writes, and the run itself. A run counts as cancelled when
// the flag is cleared or a newer run started; it then appends nothing more,
// counts no more hosts and leaves the flag alone.
struct ScanHandles {
  RunGuard::Run run;
  Shared<std::vector<ScanResult>> results;
  Shared<ScanProgress> progress;
  std::uint64_t id = 0;  // the run's identity, as in the progress figures
  Shared<ScanReport> report;
  std::shared_ptr<ScanHistory> history;  // null: no comparison, nothing kept
  // Told the hosts the run saw, once it ends (on the blocking pool); empty:
  // nobody listens.
  std::function<void(std::vector<HostSighting>)> hosts_seen = {};
};

// GUI thread, the start button: under the list's lock starts a new run,
// empties the results and resets the progress; then spawns a detached run
// with copies of the inputs.
void start_scan(ScannerState& state, TaskContext& ctx);
// GUI thread, the cancel button: clears the running flag.
void cancel_scan(ScannerState& state);

// The first half of start_scan: the handles of a new run, already marked as
// started (new id, flag set, list emptied, all under the list's lock).
ScanHandles begin_scan(ScannerState& state, TaskContext& ctx);

// The run itself. At most kScanParallelHosts addresses are probed at once, in
// list order; addresses are taken from the target list one by one as permits
// free up, so memory does not grow with the number of addresses. Each host
// goes through the rows of host_steps() that are on. A host's echo and ports
// are probed side by side (kScanHostAttempts, kScanRunAttempts or what the
// descriptor limit leaves, whichever is less); its findings keep the order of
// a one-by-one probe. Its end (that of its last task) clears
// the running flag, if no newer run started, and asks for one repaint. A run
// whose list reaches the request's findings limit stops probing there and
// ends as if done, marking its progress.
// With a history, the run first loads the target's last inventory into the
// report (the table marks against it); at its end it writes the report's end
// line (off the GUI thread, before the flag clears) and, if it finished
// without cancel and below the findings limit, the comparison with the last
// run and its own inventory to keep.
asio::awaitable<void> run_scan(ScanRequest request, ScanHandles handles);

}  // namespace selvaro

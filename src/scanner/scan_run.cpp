#include "scanner/scan_run.hpp"
#include "scanner/host_sightings.hpp"

#include <algorithm>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/this_coro.hpp>
#include <exception>
#include <utility>

#include "core/fifo_semaphore.hpp"
#include "core/open_file_limit.hpp"
#include "core/task_context.hpp"
#include "net/ports.hpp"
#include "net/targets.hpp"
#include "scanner/host_probe.hpp"
#include "scanner/host_step.hpp"
#include "scanner/scan_targets.hpp"
#include "scanner/scanner_state.hpp"

namespace selvaro {

namespace {

// Descriptors kept free for everything else the program does while a scan
// runs: the window, D-Bus, echo sockets and lookups of the hosts in flight.
constexpr std::size_t kDescriptorReserve = 256;
// Connection attempts a run keeps in flight at most: kScanRunAttempts, or
// what the descriptor limit leaves.
std::size_t run_attempt_budget() {
  const std::size_t limit = open_file_limit();
  const std::size_t left = limit > kDescriptorReserve + 16 ? limit - kDescriptorReserve : 16;
  return std::min(kScanRunAttempts, left);
}

// Probes one address: runs the rows of host_steps() that are on, in order.
// A step that finds the run cancelled stops the host; the rest of its steps
// do not run.
asio::awaitable<void> probe_host(asio::ip::address address, std::shared_ptr<const HostJob> job,
                                 [[maybe_unused]] FifoSemaphore::Permit permit) {
  if (job->cancelled()) co_return;
  const auto executor = co_await asio::this_coro::executor;
  HostProbe host(address, job, executor);
  for (const HostStep& step : host_steps()) {
    if (host.stopped) break;
    if (!host.runs(step)) continue;
    co_await step.run(host);
  }
  job->count_probed();
  // The permit goes back when this frame ends, on every path.
}

// Feeds the addresses to host tasks in list order, each once it holds a
// permit, then waits until every host task has given its permit back. The
// references point into the awaiting run's frame, which outlives this call.
// Returns why the target gave no address, if it gave none.
asio::awaitable<std::string> feed_hosts(const std::string& target,
                                        const std::shared_ptr<const HostJob>& job) {
  const auto executor = co_await asio::this_coro::executor;
  auto expand = [&target, j = job.get()] {
    return expand_scan_target(target,
                              [j](const LinkDiscoveryNote& note) { j->set_discovery(note); });
  };
  TargetExpansion expansion = co_await job->runtime().run_blocking_ref(expand);
  if (expansion.list.empty()) co_return std::move(expansion.problem);
  const TargetList targets = std::move(expansion.list);
  if (job->ipv6_neighbours_enabled) {
    auto by_mac = co_await job->runtime().run_blocking([list = &targets, j = job.get()] {
      return ipv6_by_hardware_address(
          *list, [j](const LinkDiscoveryNote& note) { j->set_discovery(note); });
    });
    job->ipv6_by_mac = std::move(by_mac);
  }
  job->set_total(targets.size());
  const auto semaphore = std::make_shared<FifoSemaphore>(executor, kScanParallelHosts,
                                                         &job->runtime().stopping_flag());

  for (const asio::ip::address& address : targets) {
    if (job->cancelled()) break;
    auto permit = co_await semaphore->acquire();
    if (job->cancelled()) break;
    asio::co_spawn(executor, probe_host(address, job, std::move(permit)), asio::detached);
  }
  std::vector<FifoSemaphore::Permit> all;
  all.reserve(kScanParallelHosts);
  while (all.size() < kScanParallelHosts) all.push_back(co_await semaphore->acquire());
  co_return std::string{};
}

// The last inventory of the request's target, indexed for this run; null
// on a first scan or when it cannot be read.
asio::awaitable<std::shared_ptr<const PreviousScan>> load_previous(
    Runtime& runtime, ScanHistory& history_ref, const ScanRequest& request,
    const std::vector<std::uint16_t>& port_list) {
  const bool echo = request.steps.contains(StepId::Echo);
  auto load = [&]() -> std::shared_ptr<const PreviousScan> {
    auto inventory = history_ref.previous(request.target);
    if (!inventory) return nullptr;
    return std::make_shared<const PreviousScan>(std::move(*inventory), port_list, echo);
  };
  try {
    co_return co_await runtime.run_blocking_ref(load);
  } catch (...) {
    co_return nullptr;  // no comparison rather than no scan
  }
}

// The run's end line, its comparison with the last run and the inventory to
// keep (neither for a run cancelled or cut short at the findings limit: it
// would find "vanished" hosts it never probed, or make the next run find them).
struct RunEnd {
  ScanEnd end;
  std::optional<ScanInventory> keep;
};

RunEnd summarize_run(const HostJob& job, const ScanRequest& request,
                     const std::vector<std::uint16_t>& port_list,
                     const std::shared_ptr<const PreviousScan>& previous, bool with_history,
                     std::string target_problem) {
  const ScanHandles& h = job.handles;
  RunEnd out;
  out.end.target_problem = std::move(target_problem);
  const ScanProgress progress = h.progress->copy();
  out.end.cancelled = !h.run.current();
  out.end.probed = progress.run_id == h.id ? progress.probed : 0;
  out.end.duration = std::chrono::steady_clock::now() - progress.started;
  out.end.time = std::chrono::duration_cast<std::chrono::seconds>(
                     std::chrono::system_clock::now().time_since_epoch())
                     .count();
  // A run cut at the findings limit never probed the hosts after the cut:
  // compared, they would all count as vanished.
  out.end.out_of_descriptors = job.out_of_descriptors.load();
  const bool complete = !out.end.cancelled && !job.full.load() && !out.end.out_of_descriptors &&
                        out.end.target_problem.empty();
  const bool compare = complete && previous;
  const bool keep = complete && with_history;
  if (!compare && !keep) {
    out.end.findings = h.results->with([](const std::vector<ScanResult>& l) { return l.size(); });
    return out;
  }
  // Copied, then compared outside the lock: the table keeps drawing meanwhile.
  const std::vector<ScanResult> findings = h.results->copy();
  out.end.findings = findings.size();
  if (compare) out.end.changes = compare_scans(*previous, findings);
  if (keep) {
    out.keep = inventory_of(request.target, out.end.time, port_list,
                            request.steps.contains(StepId::Echo), findings);
  }
  return out;
}

}  // namespace

// GCC 12 with the sanitizers inlines the coroutine frame's allocation here
// but not its release, and then reports the pair as mismatched; both are
// Asio's own frame allocator.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
asio::awaitable<void> run_scan(ScanRequest request, ScanHandles handles) {
  const auto executor = co_await asio::this_coro::executor;
  Runtime& runtime = handles.run.context().runtime();
  const std::vector<std::uint16_t> port_list = parse_ports(request.ports);
  const std::shared_ptr<ScanHistory> history = handles.history;
  const Shared<ScanReport> report = handles.report;
  const std::uint64_t id = handles.id;
  std::shared_ptr<const PreviousScan> previous;
  if (history) {
    previous = co_await load_previous(runtime, *history, request, port_list);
    if (previous) {
      report->with([&](ScanReport& r) {
        if (r.run_id == id) r.previous = previous;
      });
      handles.run.context().request_repaint();
    }
  }
  auto attempts =
      std::make_shared<FifoSemaphore>(executor, run_attempt_budget(), &runtime.stopping_flag());
  auto service_probes =
      std::make_shared<FifoSemaphore>(executor, kServiceProbesRun, &runtime.stopping_flag());
  auto job = std::make_shared<const HostJob>(port_list, request, std::move(handles),
                                             std::move(attempts), std::move(service_probes));
  std::string target_problem;
  try {
    // Arguments by reference to this frame: nothing non-trivial is created
    // inside the co_await operand.
    target_problem = co_await feed_hosts(request.target, job);
    co_await await_confirmations(job);
    co_await job->devices.finish(job);
  } catch (...) {
    // A failed run still ends properly, with its last holder.
  }
  if (!job->handles.run.newest()) co_return;  // a newer run owns the report
  RunEnd end = summarize_run(*job, request, port_list, previous, history != nullptr,
                             std::move(target_problem));
  // Before the flag clears: the panel shows the end line as the run stops.
  report->with([&](ScanReport& r) {
    if (r.run_id == id) r.end = std::move(end.end);
  });
  if (end.keep) history->keep(std::move(*end.keep));
  if (const auto& tell = job->handles.hosts_seen) {
    auto hand_over = [tell, results = job->handles.results] {
      tell(sightings_of(results->copy()));
    };
    try {
      co_await runtime.run_blocking(std::move(hand_over));
    } catch (...) {
      // The listener's loss only.
    }
  }
  job.reset();  // the run ends here, unless an echo probe still holds it
  if (!end.keep) co_return;
  auto write = [h = history.get()] { h->flush(); };
  try {
    co_await runtime.run_blocking(std::move(write));
  } catch (...) {
    // Kept in memory; the next keep writes it.
  }
}
#pragma GCC diagnostic pop

ScanHandles begin_scan(ScannerState& state, TaskContext& ctx) {
  return state.results->with([&](std::vector<ScanResult>& list) {
    // Under the list's lock: an older run's late finding cannot slip in
    // between the new run's start and the emptying.
    auto run = state.run.start(ctx.handle());
    const std::uint64_t id = run->id();
    list.clear();
    state.progress->set({id, std::nullopt, 0, std::chrono::steady_clock::now()});
    state.report->set({id, nullptr, std::nullopt});
    return ScanHandles{std::move(*run), state.results, state.progress,  id,
                       state.report,    state.history, state.hosts_seen};
  });
}

void start_scan(ScannerState& state, TaskContext& ctx) {
  // A target that shows its fault without a lookup starts no run: the last
  // run's findings and end stay, the line under the target says why.
  if (auto problem = target_problem_without_lookup(state.target)) {
    state.target_problem = std::move(*problem);
    return;
  }
  state.target_problem.clear();
  ScanRequest request{state.target, state.ports, state.steps, state.findings_limit,
                      state.ipv6_neighbours};
  // All host tasks of a run on one thread, as the command line runs them.
  ctx.spawn_serial(run_scan(std::move(request), begin_scan(state, ctx)));
}

void cancel_scan(ScannerState& state) {
  state.run.cancel();
}

}  // namespace selvaro

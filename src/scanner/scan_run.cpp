#include "scanner/scan_run.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/post.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <exception>

#include "core/fifo_semaphore.hpp"
#include "core/task_context.hpp"
#include "net/icmp.hpp"
#include "net/mac_address.hpp"
#include "net/ports.hpp"
#include "net/reverse_lookup.hpp"
#include "net/targets.hpp"
#include "net/tcp_probe.hpp"
#include "scanner/scanner_state.hpp"

namespace selvaro {

namespace {

constexpr std::size_t kPortsBetweenYields = 64;

// What every host task of one run shares, read-only. The run ends with the
// last task that holds it.
struct HostJob {
  HostJob(std::vector<std::uint16_t> port_list, bool icmp, bool reverse_dns, ScanHandles run)
      : ports(std::move(port_list)),
        icmp_enabled(icmp),
        reverse_dns_enabled(reverse_dns),
        handles(std::move(run)) {}

  std::vector<std::uint16_t> ports;
  bool icmp_enabled;
  bool reverse_dns_enabled;
  ScanHandles handles;
  // The hardware address lookups of all host tasks share one interface list.
  mutable InterfaceTable interfaces{};

  bool cancelled() const { return !handles.run.current(); }
  Runtime& runtime() const { return handles.run.context().runtime(); }

  // Appends one finding unless a newer run owns the list by now.
  void append(ScanResult finding) const {
    const bool appended = handles.results->with([&](std::vector<ScanResult>& list) {
      if (!handles.run.newest()) return false;
      list.push_back(std::move(finding));
      return true;
    });
    if (appended) handles.run.context().request_repaint();
  }

  // Counts one host as probed, unless the run was cancelled or replaced.
  // The panel polls these figures while it shows them: no repaint here.
  void count_probed() const {
    handles.progress->with([&](ScanProgress& p) {
      if (p.run_id == handles.id && !cancelled()) ++p.probed;
    });
  }
  void set_total(std::uint64_t total) const {
    handles.progress->with([&](ScanProgress& p) {
      if (p.run_id == handles.id) p.total = total;
    });
  }
};

asio::awaitable<void> probe_host(asio::ip::address address, std::shared_ptr<const HostJob> job,
                                 [[maybe_unused]] FifoSemaphore::Permit permit) {
  if (job->cancelled()) co_return;
  // Mostly a lookup in memory: no trip to the blocking pool.
  const std::string mac = job->interfaces.mac_address(address);
  std::string hostname = "Deaktiviert";
  if (job->reverse_dns_enabled) {
    const std::optional<std::string> name =
        co_await job->runtime().run_blocking([address] { return reverse_lookup(address); });
    hostname = name.value_or("N/A");
  }
  const auto finding = [&](std::uint16_t port, const char* status, Millis latency) {
    return ScanResult{address_text(address), mac, hostname, port, status, latency};
  };

  if (job->icmp_enabled) {
    std::optional<Millis> answer;
    try {
      answer = co_await job->runtime().run_blocking(
          [address] { return ping_icmp(address, kScanIcmpTimeoutMs); });
    } catch (...) {
      answer.reset();  // a failed probe counts as no answer
    }
    if (answer) job->append(finding(0, "ICMP PONG", *answer));
  }

  // Ports whose answer is at hand complete without suspending; every so
  // often the task steps aside so that other tasks, a cancel and a shut-down
  // are not kept waiting behind a long port list.
  const auto executor = co_await asio::this_coro::executor;
  std::size_t since_yield = 0;
  for (const std::uint16_t port : job->ports) {
    if (job->cancelled() || job->runtime().stopping()) break;
    if (++since_yield == kPortsBetweenYields) {
      since_yield = 0;
      co_await asio::post(executor, asio::use_awaitable);
    }
    if (const auto latency = co_await tcp_connect_ms(address, port, kScanConnectDeadline)) {
      job->append(finding(port, "OFFEN", *latency));
    }
  }
  job->count_probed();
  // The permit goes back when this frame ends, on every path.
}

// Feeds the addresses to host tasks in list order, each once it holds a
// permit, then waits until every host task has given its permit back. The
// references point into the awaiting run's frame, which outlives this call.
asio::awaitable<void> feed_hosts(const std::string& target,
                                 const std::shared_ptr<const HostJob>& job) {
  const auto executor = co_await asio::this_coro::executor;
  // Only trivially destructible captures: GCC 12 may destroy a non-trivial
  // temporary inside a co_await operand twice.
  const TargetList targets =
      co_await job->runtime().run_blocking([text = &target] { return parse_targets(*text); });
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
}

}  // namespace

asio::awaitable<void> run_scan(ScanRequest request, ScanHandles handles) {
  const auto job = std::make_shared<const HostJob>(parse_ports(request.ports), request.icmp_enabled,
                                                   request.reverse_dns_enabled, std::move(handles));
  try {
    // Arguments by reference to this frame: nothing non-trivial is created
    // inside the co_await operand.
    co_await feed_hosts(request.target, job);
  } catch (...) {
    // A failed run still ends properly, with its last holder.
  }
}

ScanHandles begin_scan(ScannerState& state, TaskContext& ctx) {
  return state.results->with([&](std::vector<ScanResult>& list) {
    // Under the list's lock: an older run's late finding cannot slip in
    // between the new run's start and the emptying.
    auto run = state.run.start(ctx.handle());
    const std::uint64_t id = run->id();
    list.clear();
    state.progress->set({id, std::nullopt, 0, std::chrono::steady_clock::now()});
    return ScanHandles{std::move(*run), state.results, state.progress, id};
  });
}

void start_scan(ScannerState& state, TaskContext& ctx) {
  ScanRequest request{state.target, state.ports, state.icmp_enabled,
                      state.reverse_dns_enabled};
  ctx.spawn(run_scan(std::move(request), begin_scan(state, ctx)));
}

void cancel_scan(ScannerState& state) {
  state.run.cancel();
}

}  // namespace selvaro

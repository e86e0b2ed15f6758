#include "scanner/scan_run.hpp"

#include <algorithm>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/concurrent_channel.hpp>
#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <exception>
#include <limits>
#include <map>
#include <utility>

#include "core/fifo_semaphore.hpp"
#include "core/open_file_limit.hpp"
#include "core/task_context.hpp"
#include "net/icmp.hpp"
#include "net/mac_address.hpp"
#include "net/neighbours.hpp"
#include "net/ports.hpp"
#include "net/reverse_lookup.hpp"
#include "net/sockaddr.hpp"
#include "net/targets.hpp"
#include "net/tcp_probe.hpp"
#include "scanner/scan_targets.hpp"
#include "scanner/scanner_state.hpp"

namespace selvaro {

namespace {

constexpr std::size_t kPortsBetweenYields = 64;
// How long after its last probe a host known only from an old neighbour
// entry waits for the kernel to confirm or fail it: traffic turns a stale
// entry into DELAY, 5 s later the kernel probes it (PROBE), three unicast
// tries a second apart, then REACHABLE or FAILED.
constexpr std::chrono::seconds kReprobeWait{8};
// The entries are read this often while waiting; a cancel is seen sooner.
constexpr std::chrono::milliseconds kReprobePoll{250};
constexpr std::chrono::milliseconds kReprobeTick{50};
// Descriptors kept free for everything else the program does while a scan
// runs: the window, D-Bus, echo sockets and lookups of the hosts in flight.
constexpr std::size_t kDescriptorReserve = 256;
// A probe that found no free descriptor (the monitor or a download beside the
// scan holds them) is tried again after this pause, for as long as the run's
// patience lasts; its port or echo is never taken as silent.
constexpr std::chrono::milliseconds kDescriptorRetryPause{20};

// Connection attempts a run keeps in flight at most: kScanRunAttempts, or
// what the descriptor limit leaves.
std::size_t run_attempt_budget() {
  const std::size_t limit = open_file_limit();
  const std::size_t left = limit > kDescriptorReserve + 16 ? limit - kDescriptorReserve : 16;
  return std::min(kScanRunAttempts, left);
}

// A host whose only evidence is a neighbour entry from before the run (no
// answer to the probes, no confirmation by the kernel yet): its row waits
// for the kernel's re-probe at the run's end.
struct Unconfirmed {
  std::string ip;  // as the row shows it
  asio::ip::address target;
  std::string hostname;
  int ifindex = 0;
  std::chrono::steady_clock::time_point first_probe, last_probe;
};

// What every host task of one run shares, read-only. The run ends with the
// last task that holds it.
struct HostJob {
  HostJob(std::vector<std::uint16_t> port_list, const ScanRequest& request, ScanHandles run,
          std::shared_ptr<FifoSemaphore> attempt_permits)
      : ports(std::move(port_list)),
        icmp_enabled(request.icmp_enabled),
        reverse_dns_enabled(request.reverse_dns_enabled),
        ipv6_neighbours_enabled(request.ipv6_neighbours),
        findings_limit(request.findings_limit),
        handles(std::move(run)),
        attempts(std::move(attempt_permits)) {}

  std::vector<std::uint16_t> ports;
  bool icmp_enabled;
  bool reverse_dns_enabled;
  bool ipv6_neighbours_enabled;
  std::uint64_t findings_limit;
  ScanHandles handles;
  // One permit per connection attempt waiting for its answer, across hosts.
  std::shared_ptr<FifoSemaphore> attempts;
  // The hardware address lookups of all host tasks share one interface list.
  mutable InterfaceTable interfaces{};
  // The neighbour entries of on-link hosts, read with a few reused sockets.
  mutable NeighbourLookup neighbours{};
  // The devices' IPv6 addresses by hardware address, when the run looks for
  // them: filled before the first host task starts, read by all.
  mutable std::map<std::string, std::string> ipv6_by_mac;
  // Set once the list holds findings_limit findings: the run stops there.
  mutable std::atomic<bool> full{false};
  // Hosts left for the wait for the kernel's re-probes.
  mutable Guarded<std::vector<Unconfirmed>> unconfirmed;
  // Set when a probe waited longer than kScanDescriptorPatience for a free
  // descriptor: the run stops and its end says why.
  mutable std::atomic<bool> out_of_descriptors{false};

  // Nothing more to do: cancelled, replaced, the list is full or the run
  // could not get descriptors.
  bool cancelled() const {
    return full.load() || out_of_descriptors.load() || !handles.run.current();
  }
  Runtime& runtime() const { return handles.run.context().runtime(); }

  // Appends one finding unless a newer run owns the list by now or the list
  // is full. The finding that fills it ends the run as if it were done.
  void append(ScanResult finding) const {
    if (const auto v6 = ipv6_by_mac.find(finding.mac); v6 != ipv6_by_mac.end())
      finding.ipv6 = v6->second;
    bool filled = false;
    const bool appended = handles.results->with([&](std::vector<ScanResult>& list) {
      if (!handles.run.newest() || list.size() >= findings_limit) return false;
      list.push_back(std::move(finding));
      filled = list.size() >= findings_limit;
      return true;
    });
    if (filled && !full.exchange(true)) {
      handles.progress->with([&](ScanProgress& p) {
        if (p.run_id == handles.id) p.findings_limit_reached = true;
      });
    }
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
  void set_discovery(const LinkDiscoveryNote& note) const {
    handles.progress->with([&](ScanProgress& p) {
      if (p.run_id == handles.id) p.discovery = note;
    });
    handles.run.context().request_repaint();
  }
  void set_awaiting(std::uint64_t hosts) const {
    handles.progress->with([&](ScanProgress& p) {
      if (p.run_id == handles.id) p.awaiting_confirmation = hosts;
    });
  }
};

// Answers that reach a host task from its attempts in flight and its echo
// probe: the port's index in the list (kEchoAnswer for the echo), the
// latency (nothing when closed, silent or failed) and whether the host was
// heard from at all (an open port, an echo, or a refusal).
using AnswerChannel = asio::experimental::concurrent_channel<void(asio::error_code, std::size_t,
                                                                  std::optional<Millis>, bool)>;
constexpr std::size_t kEchoAnswer = std::numeric_limits<std::size_t>::max();

asio::awaitable<void> pause_for(std::chrono::milliseconds duration) {
  asio::steady_timer timer(co_await asio::this_coro::executor, duration);
  asio::error_code ignored;
  co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
}

// When a probe first found no free descriptor, while it keeps finding none.
class DescriptorWait {
 public:
  // False once the wait has lasted longer than the run's patience.
  bool patient() {
    const auto now = std::chrono::steady_clock::now();
    if (!since_) since_ = now;
    return now - *since_ <= kScanDescriptorPatience;
  }
  void reset() { since_.reset(); }

 private:
  std::optional<std::chrono::steady_clock::time_point> since_;
};

std::optional<Millis> whole_millis(const std::optional<std::chrono::microseconds>& elapsed) {
  if (!elapsed) return std::nullopt;
  return static_cast<Millis>(
      std::chrono::duration_cast<std::chrono::milliseconds>(*elapsed).count());
}

// Waits for one attempt that did not complete at once; its permit goes back
// before the answer is sent, so the host can start the next one with it.
asio::awaitable<void> await_attempt(TcpAttempt attempt, std::size_t index,
                                    std::shared_ptr<AnswerChannel> answers,
                                    FifoSemaphore::Permit permit) {
  std::optional<Millis> latency;
  bool heard = false;
  try {
    latency = whole_millis(co_await finish_tcp_connect(attempt, kScanConnectDeadline));
    // A closed port ends the wait before the deadline only with the host's
    // refusal (on a link, the kernel's own "unreachable" takes seconds of
    // address resolution): the host is there.
    heard = latency.has_value() ||
            std::chrono::steady_clock::now() - attempt.start < kScanConnectDeadline;
  } catch (...) {
    latency.reset();  // a failed attempt counts as no answer
  }
  permit.release();
  answers->try_send(asio::error_code{}, index, latency, heard);
}

asio::awaitable<void> await_echo(asio::ip::address address, std::shared_ptr<const HostJob> job,
                                 std::shared_ptr<AnswerChannel> answers) {
  std::optional<Millis> answer;
  try {
    DescriptorWait wait;
    for (;;) {
      const ProbeResult probe = co_await job->runtime().run_blocking(
          [address] { return ping_icmp_elapsed(address, kScanIcmpTimeoutMs); });
      if (!probe.no_descriptor) {
        answer = whole_millis(probe.answer);
        break;
      }
      if (job->cancelled()) break;
      if (!wait.patient()) {
        job->out_of_descriptors.store(true);
        break;
      }
      co_await pause_for(kDescriptorRetryPause);
    }
  } catch (...) {
    answer.reset();  // a failed probe counts as no answer
  }
  answers->try_send(asio::error_code{}, kEchoAnswer, answer, answer.has_value());
}

// Probes one address: its echo and its ports at the same time, up to
// kScanHostAttempts connection attempts waiting at once. Findings still
// appear in the order of a one-by-one probe: the echo first, then the open
// ports in list order, each as soon as everything before it is known.
asio::awaitable<void> probe_host(asio::ip::address address, std::shared_ptr<const HostJob> job,
                                 [[maybe_unused]] FifoSemaphore::Permit permit) {
  if (job->cancelled()) co_return;
  // Mostly a lookup in memory: no trip to the blocking pool. A mapped
  // address (::ffff:a.b.c.d) names the IPv4 host, which the probes reach.
  const asio::ip::address target = unmapped(address);
  InterfaceTable::Place place = job->interfaces.locate(target);
  std::string& mac = place.own_mac;
  std::string hostname = "Deaktiviert";
  if (job->reverse_dns_enabled) {
    const std::optional<std::string> name =
        co_await job->runtime().run_blocking([address] { return reverse_lookup(address); });
    hostname = name.value_or("N/A");
  }
  // An on-link host's hardware address, read from the kernel's neighbour
  // entry once its first answer is in (the answer resolved it) or after
  // its last probe: one netlink request per host, no packet.
  bool neighbour_read = place.neighbour_ifindex == 0;
  const auto read_neighbour = [&] {
    if (neighbour_read) return;
    neighbour_read = true;
    if (const auto hardware = job->neighbours.resolved(target, place.neighbour_ifindex))
      mac = format_mac(*hardware);
  };
  bool reported = false;
  const auto finding = [&](std::uint16_t port, const char* status, Millis latency) {
    read_neighbour();
    reported = true;
    return ScanResult{address_text(address), mac, hostname, port, status, latency};
  };

  const auto executor = co_await asio::this_coro::executor;
  // Room for every answer that can be under way: the attempts and the echo.
  const auto answers = std::make_shared<AnswerChannel>(executor, kScanHostAttempts + 1);
  // Before any traffic: a neighbour entry confirmed after this is a fresh answer.
  const auto first_probe = std::chrono::steady_clock::now();
  bool heard_from = false;
  bool echo_known = true;
  if (job->icmp_enabled) {
    echo_known = false;
    asio::co_spawn(executor, await_echo(address, job, answers), asio::detached);
  }

  const std::vector<std::uint16_t>& ports = job->ports;
  // Per port: unknown yet, or its latency (nothing: not open).
  std::vector<std::optional<std::optional<Millis>>> outcomes(ports.size());
  std::size_t next_start = 0, next_report = 0, in_flight = 0, since_yield = 0;
  bool stopped = false;
  FifoSemaphore::Permit waited;  // taken in line when none was free
  DescriptorWait descriptor_wait;
  for (;;) {
    // Ports whose answer is at hand complete without suspending; every so
    // often the task steps aside so that other tasks, a cancel and a
    // shut-down are not kept waiting behind a long port list.
    while (!stopped && next_start < ports.size() && in_flight < kScanHostAttempts) {
      if (job->cancelled() || job->runtime().stopping()) {
        stopped = true;
        break;
      }
      if (++since_yield == kPortsBetweenYields) {
        since_yield = 0;
        co_await asio::post(executor, asio::use_awaitable);
      }
      FifoSemaphore::Permit attempt_permit = std::exchange(waited, FifoSemaphore::Permit{});
      if (!attempt_permit.held()) attempt_permit = job->attempts->try_acquire();
      if (!attempt_permit.held()) {
        if (in_flight > 0) break;  // an answer of ours frees one
        // Other hosts hold them all: wait in line, then look again above
        // (a cancel may have come meanwhile).
        waited = co_await job->attempts->acquire();
        continue;
      }
      TcpAttempt attempt = begin_tcp_connect(address, ports[next_start]);
      if (attempt.no_descriptor) {
        // The port is tried again, with the permit kept: once an answer of
        // ours closes its socket, or after a pause.
        waited = std::move(attempt_permit);
        if (!descriptor_wait.patient()) {
          job->out_of_descriptors.store(true);
          stopped = true;
          break;
        }
        if (in_flight > 0) break;
        co_await pause_for(kDescriptorRetryPause);
        continue;
      }
      descriptor_wait.reset();
      if (attempt.pending()) {
        asio::co_spawn(
            executor,
            await_attempt(std::move(attempt), next_start, answers, std::move(attempt_permit)),
            asio::detached);
        ++in_flight;
      } else {
        outcomes[next_start] = whole_millis(*attempt.answer);
      }
      ++next_start;
    }
    if (stopped) break;  // a cancelled run reports nothing more
    if (echo_known) {
      for (; next_report < next_start && outcomes[next_report]; ++next_report) {
        if (const auto& latency = *outcomes[next_report]) {
          job->append(finding(ports[next_report], kOpenStatus, *latency));
        }
      }
      if (next_report == ports.size()) break;
    }
    if (in_flight == 0 && echo_known) continue;  // room to start more
    const auto [index, latency, heard] = co_await answers->async_receive(asio::use_awaitable);
    heard_from = heard_from || heard;
    if (index == kEchoAnswer) {
      echo_known = true;
      if (latency) job->append(finding(0, kEchoStatus, *latency));
    } else {
      outcomes[index] = latency;
      --in_flight;
    }
  }
  if (!stopped && !reported && !neighbour_read) {
    // Nothing answered the probes, yet the host may have answered the
    // kernel's address resolution: one row of its own, when the entry shows
    // it is there now. The state does not: a stale entry outlives its host
    // by days. A refusal shows it, and so does a confirmation by the kernel
    // since the first probe; an entry from before the run waits for the
    // kernel's re-probe at the run's end.
    neighbour_read = true;
    const auto entry = job->neighbours.entry(target, place.neighbour_ifindex);
    if (entry && entry->hardware && neighbour_state_resolved(entry->state)) {
      mac = format_mac(*entry->hardware);
      const auto now = std::chrono::steady_clock::now();
      const char* status = target.is_v4() ? kArpAnswerStatus : kNdpAnswerStatus;
      if (heard_from || confirmed_within(*entry, now - first_probe)) {
        job->append(finding(0, status, 0));
      } else if (!neighbour_state_permanent(entry->state)) {
        // A reachable entry is probed again by the kernel only once its
        // reachable time ran out: it is asked to now, where allowed.
        job->neighbours.request_probe(target, place.neighbour_ifindex);
        job->unconfirmed.with([&](std::vector<Unconfirmed>& list) {
          list.push_back(
              {address_text(address), target, hostname, place.neighbour_ifindex, first_probe, now});
        });
      }
    }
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
  // Only trivially destructible captures: GCC 12 may destroy a non-trivial
  // temporary inside a co_await operand twice.
  TargetExpansion expansion = co_await job->runtime().run_blocking([text = &target, j = job.get()] {
    return expand_scan_target(*text,
                              [j](const LinkDiscoveryNote& note) { j->set_discovery(note); });
  });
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

// The hosts known only from neighbour entries older than the run wait
// together for the kernel's re-probes: each gets a row once the kernel
// confirms its entry, none once it fails or the wait ends (kReprobeWait
// after the last of their probes). A cancel ends the wait at once.
asio::awaitable<void> await_confirmations(const std::shared_ptr<const HostJob>& job) {
  std::vector<Unconfirmed> waiting =
      job->unconfirmed.with([](std::vector<Unconfirmed>& list) { return std::exchange(list, {}); });
  if (waiting.empty() || job->cancelled()) co_return;
  auto deadline = waiting.front().last_probe;
  for (const Unconfirmed& u : waiting) deadline = std::max(deadline, u.last_probe);
  deadline += kReprobeWait;
  asio::steady_timer timer(co_await asio::this_coro::executor);
  auto next_read = std::chrono::steady_clock::now();
  for (;;) {
    if (job->cancelled() || job->runtime().stopping()) break;
    const auto now = std::chrono::steady_clock::now();
    if (now >= next_read) {
      next_read = now + kReprobePoll;
      std::erase_if(waiting, [&](const Unconfirmed& u) {
        const auto entry = job->neighbours.entry(u.target, u.ifindex);
        if (!entry || !entry->hardware || !neighbour_state_resolved(entry->state))
          return true;  // failed or gone: nobody there
        if (!confirmed_within(*entry, std::chrono::steady_clock::now() - u.first_probe))
          return false;
        job->append({u.ip, format_mac(*entry->hardware), u.hostname, 0,
                     u.target.is_v4() ? kArpAnswerStatus : kNdpAnswerStatus, 0});
        return true;
      });
      job->set_awaiting(waiting.size());
      if (waiting.empty() || now >= deadline) break;
    }
    timer.expires_after(kReprobeTick);
    asio::error_code ignored;
    co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
  }
  job->set_awaiting(0);
}

// The last inventory of the request's target, indexed for this run; nothing
// on a first scan or when it cannot be read.
asio::awaitable<std::shared_ptr<const PreviousScan>> load_previous(
    Runtime& runtime, ScanHistory& history_ref, const ScanRequest& request,
    const std::vector<std::uint16_t>& port_list) {
  // Only pointers captured: see feed_hosts.
  auto load = [history = &history_ref, target = &request.target, ports = &port_list,
               echo = request.icmp_enabled]() -> std::shared_ptr<const PreviousScan> {
    auto inventory = history->previous(*target);
    if (!inventory) return nullptr;
    return std::make_shared<const PreviousScan>(std::move(*inventory), *ports, echo);
  };
  try {
    co_return co_await runtime.run_blocking(std::move(load));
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
    out.keep =
        inventory_of(request.target, out.end.time, port_list, request.icmp_enabled, findings);
  }
  return out;
}

}  // namespace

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
  auto job =
      std::make_shared<const HostJob>(port_list, request, std::move(handles), std::move(attempts));
  std::string target_problem;
  try {
    // Arguments by reference to this frame: nothing non-trivial is created
    // inside the co_await operand.
    target_problem = co_await feed_hosts(request.target, job);
    co_await await_confirmations(job);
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
  job.reset();  // the run ends here, unless an echo probe still holds it
  if (!end.keep) co_return;
  auto write = [h = history.get()] { h->flush(); };
  try {
    co_await runtime.run_blocking(std::move(write));
  } catch (...) {
    // Kept in memory; the next keep writes it.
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
    state.report->set({id, nullptr, std::nullopt});
    return ScanHandles{std::move(*run), state.results, state.progress, id,
                       state.report,    state.history};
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
  ScanRequest request{state.target,         state.ports,
                      state.icmp_enabled,   state.reverse_dns_enabled,
                      state.findings_limit, state.ipv6_neighbours};
  // All host tasks of a run on one thread, as the command line runs them.
  ctx.spawn_serial(run_scan(std::move(request), begin_scan(state, ctx)));
}

void cancel_scan(ScannerState& state) {
  state.run.cancel();
}

}  // namespace selvaro

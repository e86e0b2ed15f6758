// A host that answered no probe may still have answered the kernel's address
// resolution: one row of its own (port 0, like an echo), when its neighbour
// entry shows it is there now.
#include <algorithm>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <chrono>
#include <utility>
#include <vector>

#include "net/targets.hpp"
#include "scanner/host_probe.hpp"
#include "scanner/steps/host_step_rows.hpp"

namespace selvaro {
namespace {

// How long after its last probe a host known only from an old neighbour
// entry waits for the kernel to confirm or fail it: traffic turns a stale
// entry into DELAY, 5 s later the kernel probes it (PROBE), three unicast
// tries a second apart, then REACHABLE or FAILED.
constexpr std::chrono::seconds kReprobeWait{8};
// The entries are read this often while waiting; a cancel is seen sooner.
constexpr std::chrono::milliseconds kReprobePoll{250};
constexpr std::chrono::milliseconds kReprobeTick{50};

FindingKind resolution_kind(const asio::ip::address& target) {
  return target.is_v4() ? FindingKind::ArpOnly : FindingKind::NdpOnly;
}

// The state does not show the host is there: a stale entry outlives its host
// by days. A refusal shows it, and so does a confirmation by the kernel since
// the first probe; an entry from before the run waits for the kernel's
// re-probe at the run's end.
asio::awaitable<void> confirm_neighbour(HostProbe& host) {
  if (host.reported || host.neighbour_read) co_return;
  host.neighbour_read = true;
  const HostJob& job = *host.job;
  const int ifindex = host.place.neighbour_ifindex;
  const auto entry = job.neighbours.entry(host.target, ifindex);
  if (!entry || !entry->hardware || !neighbour_state_resolved(entry->state)) co_return;
  host.place.own_mac = format_mac(*entry->hardware);
  const auto now = std::chrono::steady_clock::now();
  const auto first_probe = host.first_probe.value_or(now);
  if (host.heard_from || confirmed_within(*entry, now - first_probe)) {
    job.append(host.finding(0, resolution_kind(host.target), 0));
  } else if (!neighbour_state_permanent(entry->state)) {
    // A reachable entry is probed again by the kernel only once its
    // reachable time ran out: it is asked to now, where allowed.
    job.neighbours.request_probe(host.target, ifindex);
    job.unconfirmed.with([&](std::vector<Unconfirmed>& list) {
      list.push_back({address_text(host.address), host.target, host.hostname, host.name_lookup,
                      ifindex, first_probe, now});
    });
  }
}

}  // namespace

asio::awaitable<void> await_confirmations(const std::shared_ptr<const HostJob>& job) {
  std::vector<Unconfirmed> waiting =
      job->unconfirmed.with([](std::vector<Unconfirmed>& list) { return std::exchange(list, {}); });
  if (waiting.empty() || job->cancelled()) co_return;
  auto deadline = waiting.front().last_probe;
  for (const Unconfirmed& u : waiting) deadline = std::max(deadline, u.last_probe);
  deadline += kReprobeWait;
  const auto executor = co_await asio::this_coro::executor;
  asio::steady_timer timer(executor);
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
        job->append({u.ip, format_mac(*entry->hardware), u.hostname, u.name_lookup, 0,
                     resolution_kind(u.target), 0});
        if (job->steps.contains(StepId::DeviceNames))
          job->devices.ask(job, executor, u.ip, u.target, u.ifindex);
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

const HostStep& neighbour_fallback_step() {
  static constexpr HostStep step{StepId::NeighbourFallback, "ARP-/NDP-Antwort",
                                 StepPhase::AfterPorts, &confirm_neighbour};
  return step;
}

}  // namespace selvaro

// What the steps of one run share (HostJob) and what the steps of one host
// share (HostProbe): the scan run's own parts, for its conductor and the
// files under steps/.
#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/experimental/concurrent_channel.hpp>
#include <asio/ip/address.hpp>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/fifo_semaphore.hpp"
#include "core/millis.hpp"
#include "core/shared.hpp"
#include "core/task_context.hpp"
#include "net/mac_address.hpp"
#include "net/neighbours.hpp"
#include "net/service_probe.hpp"
#include "scanner/device_rows.hpp"
#include "scanner/host_step.hpp"
#include "scanner/scan_result.hpp"
#include "scanner/scan_run.hpp"

namespace selvaro {

// A host whose only evidence is a neighbour entry from before the run (no
// answer to the probes, no confirmation by the kernel yet): its row waits
// for the kernel's re-probe at the run's end.
struct Unconfirmed {
  std::string ip;  // as the row shows it
  asio::ip::address target;
  std::optional<std::string> hostname;
  NameLookup name_lookup = NameLookup::Off;
  int ifindex = 0;
  std::chrono::steady_clock::time_point first_probe, last_probe;
};

// An open port's row in the findings list, for the facts that come later.
struct OpenRow {
  std::uint16_t port = 0;
  std::uint32_t index = 0;
};

// Service probes of one run at once, and of one host: each holds a
// connection and a thread of the blocking pool (128 at most) for up to a few
// seconds. As many as a host's connection attempts, so that the ports of
// one host are asked side by side; the rest of the pool stays free.
inline constexpr std::size_t kServiceProbesRun = 100;
inline constexpr std::size_t kServiceProbesPerHost = 100;

// What every host task of one run shares, read-only. The run ends with the
// last task that holds it.
struct HostJob {
  HostJob(std::vector<std::uint16_t> port_list, const ScanRequest& request, ScanHandles run,
          std::shared_ptr<FifoSemaphore> attempt_permits,
          std::shared_ptr<FifoSemaphore> service_probe_permits)
      : ports(std::move(port_list)),
        steps(request.steps),
        ipv6_neighbours_enabled(request.ipv6_neighbours),
        findings_limit(request.findings_limit),
        handles(std::move(run)),
        attempts(std::move(attempt_permits)),
        service_permits(std::move(service_probe_permits)) {}

  std::vector<std::uint16_t> ports;
  StepSet steps;
  bool ipv6_neighbours_enabled;
  std::uint64_t findings_limit;
  ScanHandles handles;
  // One permit per connection attempt waiting for its answer, across hosts.
  std::shared_ptr<FifoSemaphore> attempts;
  // One per service probe under way (kServiceProbesRun).
  std::shared_ptr<FifoSemaphore> service_permits;
  ServiceProbeLimits service_limits{};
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
  // What the devices on a link say about themselves, onto their rows.
  mutable DeviceRows devices;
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
  // Its place in the list, when appended.
  std::optional<std::uint32_t> append(ScanResult finding) const {
    if (finding.mac) {
      if (const auto v6 = ipv6_by_mac.find(*finding.mac); v6 != ipv6_by_mac.end())
        finding.ipv6 = v6->second;
    }
    bool filled = false;
    const auto appended =
        handles.results->with([&](std::vector<ScanResult>& list) -> std::optional<std::uint32_t> {
          if (!handles.run.newest() || list.size() >= findings_limit) return std::nullopt;
          const auto at = static_cast<std::uint32_t>(list.size());
          devices.note_row(finding, at);
          list.push_back(std::move(finding));
          filled = list.size() >= findings_limit;
          return at;
        });
    if (filled && !full.exchange(true)) {
      handles.progress->with([&](ScanProgress& p) {
        if (p.run_id == handles.id) p.findings_limit_reached = true;
      });
    }
    if (appended) handles.run.context().request_repaint();
    return appended;
  }

  // What answers on an open port, onto its row (unless a newer run owns the
  // list by now).
  void set_service(const OpenRow& row, ServiceInfo info) const {
    const bool set = handles.results->with([&](std::vector<ScanResult>& list) {
      if (!handles.run.newest() || row.index >= list.size() || list[row.index].port != row.port)
        return false;
      list[row.index].service = std::move(info);
      return true;
    });
    if (set) handles.run.context().request_repaint();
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
  void set_awaiting_names(std::uint64_t hosts) const {
    handles.progress->with([&](ScanProgress& p) {
      if (p.run_id == handles.id) p.awaiting_names = hosts;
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
// latency (null when closed, silent or failed) and whether the host was
// heard from at all (an open port, an echo, or a refusal).
using AnswerChannel = asio::experimental::concurrent_channel<void(asio::error_code, std::size_t,
                                                                  std::optional<Millis>, bool)>;
inline constexpr std::size_t kEchoAnswer = std::numeric_limits<std::size_t>::max();

// A probe that found no free descriptor (the monitor or a download beside the
// scan holds them) is tried again after this pause, for as long as the run's
// patience lasts; its port or echo is never taken as silent.
inline constexpr std::chrono::milliseconds kDescriptorRetryPause{20};

// Waits for the duration; a cancel of the timer ends it early, silently.
asio::awaitable<void> pause_for(std::chrono::milliseconds duration);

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

inline std::optional<Millis> whole_millis(const std::optional<std::chrono::microseconds>& elapsed) {
  if (!elapsed) return std::nullopt;
  return static_cast<Millis>(
      std::chrono::duration_cast<std::chrono::milliseconds>(*elapsed).count());
}

// What the steps of one host share. The driver makes it when the host's task
// starts and runs the steps over it; each step reads and sets what it needs.
struct HostProbe {
  HostProbe(const asio::ip::address& probed, std::shared_ptr<const HostJob> owner,
            const asio::any_io_executor& executor);

  // Whether a row of host_steps() runs for this host: always, unless the
  // user can turn it off and did.
  bool runs(const HostStep& step) const {
    return step.option == nullptr || job->steps.contains(step.id);
  }
  // The time of the first probe, taken once by the first step that sends to
  // the host: a neighbour entry confirmed after it is a fresh answer.
  void note_first_probe() {
    if (!first_probe) first_probe = std::chrono::steady_clock::now();
  }
  // An on-link host's hardware address, read from the kernel's neighbour
  // entry once its first answer is in (the answer resolved it) or after
  // its last probe: one netlink request per host, no packet.
  void read_neighbour();
  // The hardware address known so far, if any.
  std::optional<std::string> own_mac() const;
  // A finding of this host; the first one reads the neighbour entry.
  // A step's own facts go with it as attributes.
  ScanResult finding(std::uint16_t port, FindingKind kind, Millis latency,
                     std::vector<FindingAttribute> attributes = {});

  asio::ip::address address;  // as listed
  // A mapped address (::ffff:a.b.c.d) names the IPv4 host, which the probes reach.
  asio::ip::address target;
  std::shared_ptr<const HostJob> job;
  InterfaceTable::Place place;
  // The reverse name, once its step ran (name_lookup tells whether it did).
  std::optional<std::string> hostname;
  NameLookup name_lookup = NameLookup::Off;
  // Room for every answer that can be under way: the attempts and the echo.
  std::shared_ptr<AnswerChannel> answers;
  std::optional<std::chrono::steady_clock::time_point> first_probe;
  // The rows of its open ports, as the ports step appended them.
  std::vector<OpenRow> open_rows;
  bool neighbour_read = false;
  bool reported = false;    // a finding of this host was appended
  bool heard_from = false;  // an open port, an echo or a refusal
  bool echo_known = true;   // the echo's answer is in, or no echo was sent
  bool stopped = false;     // cancelled or out of descriptors: nothing more
};

// The hosts the neighbour step left waiting for the kernel's re-probes wait
// together at the run's end: each gets a row once the kernel confirms its
// entry, none once it fails or the wait ends (a few seconds after the last of
// their probes). A cancel ends the wait at once.
asio::awaitable<void> await_confirmations(const std::shared_ptr<const HostJob>& job);

}  // namespace selvaro

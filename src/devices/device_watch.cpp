#include "devices/device_watch.hpp"

#include <sys/socket.h>

#include <algorithm>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/ip/address.hpp>
#include <asio/ip/network_v4.hpp>
#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "core/runtime.hpp"
#include "core/task_context.hpp"
#include "net/mac_address.hpp"
#include "net/neighbour_events.hpp"
#include "net/neighbours.hpp"
#include "net/own_networks.hpp"
#include "scanner/host_sightings.hpp"
#include "scanner/scan_run.hpp"
#include "scanner/scanner_state.hpp"

namespace selvaro {
namespace {

// The timer of the sleeping watch or the listener's neighbour socket, both
// on the serial executor: a wake is posted there.
class SerialWaker final : public DeviceWatchWaker {
 public:
  // `timer`: null for the listener, which has none.
  SerialWaker(asio::any_io_executor executor, asio::steady_timer* timer)
      : executor_(std::move(executor)), timer_(timer) {}
  void wake() override {
    asio::post(executor_, [alive = alive_, timer = timer_, events = events_] {
      if (!*alive) return;
      if (timer) timer->cancel();
      if (*events) (*events)->cancel();
    });
  }
  void set_events(NeighbourEvents* events) { *events_ = events; }
  void retire() { *alive_ = false; }

 private:
  asio::any_io_executor executor_;
  asio::steady_timer* timer_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::shared_ptr<NeighbourEvents*> events_ = std::make_shared<NeighbourEvents*>(nullptr);
};

struct WatchedNetworks {
  std::vector<std::string> networks;
  std::string gateway;
};

WatchedNetworks watched_networks(const DeviceWatchOptions& options,
                                 const std::vector<std::string>& confirmed) {
  WatchedNetworks out;
  std::optional<OwnNetworks> own;
  if (!options.networks || !options.gateway) own = read_own_networks();
  if (options.networks) {
    out.networks = *options.networks;
  } else if (own) {
    for (const OwnInterface& i : own->interfaces)
      for (const OwnNetwork& n : i.v4)
        if (watched_network(n, confirmed)) out.networks.push_back(n.text());
  }
  if (options.gateway) {
    out.gateway = *options.gateway;
  } else if (own && own->default_gateway) {
    out.gateway = own->default_gateway->to_string();
  }
  return out;
}

bool in_networks(const asio::ip::address& address, const std::vector<std::string>& networks) {
  if (!address.is_v4()) return false;
  for (const std::string& text : networks) {
    asio::error_code error;
    const auto net = asio::ip::make_network_v4(text, error);
    if (error) continue;
    if (asio::ip::network_v4(address.to_v4(), net.prefix_length()).network() == net.network())
      return true;
  }
  return false;
}

// One scan of one network with the scanner's engine, as the tab runs it.
asio::awaitable<std::vector<HostSighting>> scan_network(TaskContext& ctx, std::string network,
                                                        const DeviceWatchOptions& options) {
  ScannerState scan;
  scan.target = std::move(network);
  scan.ports = options.ports;
  scan.steps = options.steps;
  ScanRequest request{scan.target, scan.ports, scan.steps, scan.findings_limit, false};
  co_await run_scan(std::move(request), begin_scan(scan, ctx));
  co_return sightings_of(scan.results->copy());
}

// What the neighbour tables of the watched networks' interfaces hold now:
// after an overrun the events alone miss what the kernel dropped.
std::vector<HostSighting> neighbour_tables(const std::vector<std::string>& networks) {
  std::vector<HostSighting> seen;
  const auto own = read_own_networks();
  if (!own) return seen;
  NeighbourLookup lookup;
  for (const OwnInterface& i : own->interfaces) {
    const bool watched = std::any_of(i.v4.begin(), i.v4.end(), [&](const OwnNetwork& n) {
      return std::find(networks.begin(), networks.end(), n.text()) != networks.end();
    });
    if (!watched) continue;
    for (const auto& [address, entry] : lookup.all(AF_INET, i.index)) {
      if (!entry.hardware || !neighbour_state_resolved(entry.state) ||
          neighbour_state_permanent(entry.state) || !in_networks(address, networks))
        continue;
      HostSighting s;
      s.ip = address.to_string();
      s.mac = format_mac(*entry.hardware);
      seen.push_back(std::move(s));
    }
  }
  return seen;
}

}  // namespace

bool watched_network(const OwnNetwork& network, const std::vector<std::string>& confirmed) {
  if (!network.network.is_v4()) return false;
  return network.watchable ||
         std::find(confirmed.begin(), confirmed.end(), network.text()) != confirmed.end();
}

asio::awaitable<void> run_device_watch(RunGuard::Run run, std::shared_ptr<DeviceKeeper> keeper,
                                       DeviceWatchOptions options,
                                       std::shared_ptr<DeviceWatchLink> link) {
  TaskContext& ctx = run.context();
  Runtime& runtime = ctx.runtime();
  const auto executor = co_await asio::this_coro::executor;
  asio::steady_timer timer(executor);
  const auto waker = std::make_shared<SerialWaker>(executor, &timer);
  link->waker.set(waker);
  while (run.current()) {
    WatchedNetworks watched;
    {
      auto read = [&options, confirmed = keeper->settings->copy().confirmed_networks] {
        return watched_networks(options, confirmed);
      };
      watched = co_await runtime.run_blocking_ref(read);
    }
    keeper->gateway->set(watched.gateway);
    for (const std::string& network : watched.networks) {
      if (!run.current()) break;
      const auto seen = co_await scan_network(ctx, network, options);
      auto merge = [&] {
        keeper->merge(seen);
        keeper->missed(network, seen);
      };
      co_await runtime.run_blocking_ref(merge);
      ctx.request_repaint();
    }
    link->scans.fetch_add(1);
    ctx.request_repaint();
    if (!run.current()) break;
    const auto minutes = std::chrono::minutes(keeper->settings->copy().every_minutes);
    timer.expires_after(options.every
                            ? *options.every
                            : std::chrono::duration_cast<std::chrono::milliseconds>(minutes));
    asio::error_code ignored;
    co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
  }
  waker->retire();
  link->waker.set(nullptr);
}

asio::awaitable<void> run_neighbour_listener(RunGuard::Run run,
                                             std::shared_ptr<DeviceKeeper> keeper,
                                             DeviceWatchOptions options,
                                             std::shared_ptr<DeviceWatchLink> link) {
  TaskContext& ctx = run.context();
  Runtime& runtime = ctx.runtime();
  const auto executor = co_await asio::this_coro::executor;
  const auto waker = std::make_shared<SerialWaker>(executor, nullptr);
  std::string why;
  auto events = NeighbourEvents::open(executor, why);
  if (!events) {
    link->problem.set("Nachbar-Meldungen des Kernels nicht hörbar: " + why);
    co_return;
  }
  waker->set_events(&*events);
  link->listener_waker.set(waker);
  link->listening.store(true);
  while (run.current()) {
    NeighbourBatch batch = co_await events->next();
    if (batch.ended || !run.current()) break;
    auto read = [&options, confirmed = keeper->settings->copy().confirmed_networks] {
      return watched_networks(options, confirmed).networks;
    };
    const std::vector<std::string> networks = co_await runtime.run_blocking_ref(read);
    std::vector<HostSighting> seen;
    for (const NeighbourEvent& e : batch.events) {
      if (!neighbour_event_talked(e) || !in_networks(e.address, networks)) continue;
      HostSighting s;
      s.ip = e.address.to_string();
      s.mac = format_mac(*e.hardware);
      seen.push_back(std::move(s));
    }
    if (batch.overrun) {
      auto tables = [&networks] { return neighbour_tables(networks); };
      auto found = co_await runtime.run_blocking_ref(tables);
      seen.insert(seen.end(), found.begin(), found.end());
    }
    if (seen.empty()) continue;
    auto merge = [&] { return keeper->merge(seen, false).changed; };
    const bool changed = co_await runtime.run_blocking_ref(merge);
    link->events.fetch_add(seen.size());
    // Only what the table shows anew: a busy link's events alone draw nothing.
    if (changed) ctx.request_repaint();
  }
  link->listening.store(false);
  waker->retire();
  link->listener_waker.set(nullptr);
}

bool start_device_watch(const RunGuard& guard, std::shared_ptr<DeviceKeeper> keeper,
                        TaskContext& ctx, DeviceWatchOptions options,
                        std::shared_ptr<DeviceWatchLink> link) {
  auto run = guard.start(ctx.handle());
  if (!run) return false;
  ctx.spawn_serial(
      run_device_watch(std::move(*run), std::move(keeper), std::move(options), std::move(link)));
  return true;
}

bool start_neighbour_listener(const RunGuard& guard, std::shared_ptr<DeviceKeeper> keeper,
                              TaskContext& ctx, DeviceWatchOptions options,
                              std::shared_ptr<DeviceWatchLink> link) {
  auto run = guard.start(ctx.handle());
  if (!run) return false;
  ctx.spawn_serial(run_neighbour_listener(std::move(*run), std::move(keeper), std::move(options),
                                          std::move(link)));
  return true;
}

void stop_neighbour_listener(const RunGuard& guard, DeviceWatchLink& link) {
  guard.cancel();
  if (auto waker = link.listener_waker.copy()) waker->wake();
}

void stop_device_watch(const RunGuard& guard, DeviceWatchLink& link) {
  guard.cancel();
  if (auto waker = link.waker.copy()) waker->wake();
}

}  // namespace selvaro

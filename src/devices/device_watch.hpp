// The watch over the own networks: a scan of each every few minutes; and,
// whether the watch is on or not, the kernel's neighbour events. Both are
// merged into the device list, whose alerts are told while the watch is on.
#pragma once

#include <asio/awaitable.hpp>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/run_guard.hpp"
#include "devices/device_keeper.hpp"
#include "net/own_networks.hpp"
#include "scanner/host_step.hpp"

namespace selvaro {

struct DeviceWatchOptions {
  // What each scan probes: the scanner's default ports and steps.
  std::string ports = "22, 80, 443, 445, 8080";
  StepSet steps = default_steps();
  // The networks to watch; null: the watchable ones of read_own_networks().
  std::optional<std::vector<std::string>> networks;
  // The default gateway; null: the default route's.
  std::optional<std::string> gateway;
  // Between scans; null: the settings' minutes.
  std::optional<std::chrono::milliseconds> every;
};

// Wakes a sleeping watch (a stop, new settings); any thread.
class DeviceWatchWaker {
 public:
  virtual ~DeviceWatchWaker() = default;
  virtual void wake() = 0;
};

// The watch's handles, shared by the state and the running watch.
struct DeviceWatchLink {
  // Scans done, for the tab's line and the tests.
  std::atomic<std::uint64_t> scans{0};
  // Neighbour events taken, for the tests.
  std::atomic<std::uint64_t> events{0};
  Guarded<std::shared_ptr<DeviceWatchWaker>> waker;
  // The neighbour listener's: it hears the kernel, and wakes to end.
  Guarded<std::shared_ptr<DeviceWatchWaker>> listener_waker;
  std::atomic<bool> listening{false};
  // What keeps the watch from hearing the neighbour events; empty when it hears them.
  Guarded<std::string> problem;
};

// An own network the watch scans: an IPv4 one of a /16 or smaller, or a
// larger one the user confirmed.
bool watched_network(const OwnNetwork& network, const std::vector<std::string>& confirmed);

// Runs until the run is cancelled (then woken through the link). On the
// runtime's serial executor.
asio::awaitable<void> run_device_watch(RunGuard::Run run, std::shared_ptr<DeviceKeeper> keeper,
                                       DeviceWatchOptions options,
                                       std::shared_ptr<DeviceWatchLink> link);

// Hears the kernel's neighbour events until the run is cancelled: each
// device that talks to this machine on a watched network is merged into the
// list without a probe (alerts as the watch's setting says). On the
// runtime's serial executor; idle without events (the socket wakes it).
asio::awaitable<void> run_neighbour_listener(RunGuard::Run run,
                                             std::shared_ptr<DeviceKeeper> keeper,
                                             DeviceWatchOptions options,
                                             std::shared_ptr<DeviceWatchLink> link);
bool start_neighbour_listener(const RunGuard& guard, std::shared_ptr<DeviceKeeper> keeper,
                              TaskContext& ctx, DeviceWatchOptions options,
                              std::shared_ptr<DeviceWatchLink> link);
void stop_neighbour_listener(const RunGuard& guard, DeviceWatchLink& link);

// Starts the watch unless it runs; stops it. The window's thread.
bool start_device_watch(const RunGuard& guard, std::shared_ptr<DeviceKeeper> keeper,
                        TaskContext& ctx, DeviceWatchOptions options,
                        std::shared_ptr<DeviceWatchLink> link);
void stop_device_watch(const RunGuard& guard, DeviceWatchLink& link);

}  // namespace selvaro

#include "devices/device_watch.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "core/task_context.hpp"
#include "platform/notifications.hpp"
#include "support/dbus_session.hpp"
#include "support/notification_service.hpp"
#include "support/runtime.hpp"
#include "support/test_lan.hpp"
#include "support/wait.hpp"

namespace selvaro {
namespace {

using namespace std::chrono_literals;
constexpr auto kWatchPatience = 30s;

std::string all_told(const testing::NotificationService& service) {
  std::string out;
  for (const auto& r : service.received()) out += r.summary + ": " + r.body + "\n";
  return out;
}

std::size_t told(const testing::NotificationService& service, std::string_view summary) {
  std::size_t n = 0;
  for (const auto& r : service.received())
    if (r.summary == summary) ++n;
  return n;
}

// The private bus first: it sets the session address before the runtime's
// threads start.
struct WatchedLan {
  testing::PrivateSessionBus bus;
  testing::NotificationService service;
  std::unique_ptr<Runtime> runtime = testing::make_runtime();
  std::shared_ptr<TaskContext> ctx = std::make_shared<TaskContext>(*runtime);
  std::shared_ptr<DeviceKeeper> keeper = std::make_shared<DeviceKeeper>(
      DevicesStore(devices_path_from_env()),
      [](const DeviceAlert& a) { post_desktop_notification(a.summary, a.body); });
  RunGuard guard{RunGuard::Policy::OneAtATime};
  RunGuard listener{RunGuard::Policy::OneAtATime};
  std::shared_ptr<DeviceWatchLink> link = std::make_shared<DeviceWatchLink>();

  ~WatchedLan() {
    stop_device_watch(guard, *link);
    stop_neighbour_listener(listener, *link);
    testing::wait_until([&] { return !guard.run_alive() && !listener.run_alive(); },
                        kWatchPatience);
    runtime->shutdown();
  }
  void start(const testing::TestLan& lan, std::chrono::milliseconds every) {
    DeviceWatchSettings settings;
    settings.watching = true;
    keeper->settings->set(settings);
    DeviceWatchOptions options;
    options.networks = std::vector<std::string>{lan.v4(0) + "/24"};
    options.gateway = lan.v4(2);
    options.every = every;
    options.ports = "80";
    options.steps = {StepId::Echo, StepId::Ports, StepId::NeighbourFallback};
    ASSERT_TRUE(start_neighbour_listener(listener, keeper, *ctx, options, link));
    ASSERT_TRUE(testing::wait_until([&] { return link->listening.load(); }, kWatchPatience));
    ASSERT_TRUE(start_device_watch(guard, keeper, *ctx, options, link));
  }
  bool scans_done(std::uint64_t n) const {
    return testing::wait_until([&] { return link->scans.load() >= n; }, kWatchPatience);
  }
  const DeviceRecord* device(const DeviceBook& book, const std::string& mac) const {
    return find_device(book, mac);
  }
};

// The first scan is the baseline; a device that joins the bridge afterwards
// is told once, within the next scan, and not again on the scans after; the
// gateway answering with another hardware address is a warning.
TEST(DeviceWatch, ANewDeviceIsToldOnceAndTheGatewaysChangeIsAWarning) {
  std::string why;
  auto lan = testing::TestLan::create(why);
  if (!lan) GTEST_SKIP() << why;
  ASSERT_TRUE(lan->add_host(2, "00:1b:21:00:02:02"));
  ASSERT_TRUE(lan->add_host(3, "00:1b:21:00:02:03"));
  WatchedLan w;
  ASSERT_TRUE(w.bus.ok() && w.service.ok());
  w.start(*lan, 300ms);
  ASSERT_TRUE(w.scans_done(1));
  EXPECT_EQ(w.service.count(), 0u) << "the baseline is quiet";
  // The two hosts; this machine's own address is none of the network's devices.
  EXPECT_EQ(w.keeper->book->copy().baseline_line.substr(0, 2), "2 ");

  ASSERT_TRUE(lan->add_host(4, "00:1b:21:00:02:04"));
  const auto seen = w.link->scans.load();
  ASSERT_TRUE(w.scans_done(seen + 2));
  ASSERT_TRUE(testing::wait_until([&] { return told(w.service, "Neues Gerät im Netz") >= 1; },
                                  kWatchPatience));
  ASSERT_TRUE(w.scans_done(w.link->scans.load() + 2));
  EXPECT_EQ(told(w.service, "Neues Gerät im Netz"), 1u) << all_told(w.service);

  // The gateway's address moves to another device of the bridge.
  ASSERT_EQ(lan->exec_inside(2, {"ip", "link", "set", "eth0", "address", "00:1b:21:00:02:66"}), 0);
  ASSERT_TRUE(testing::wait_until([&] { return told(w.service, "Hardware-Adresse geändert") >= 1; },
                                  kWatchPatience));
  ASSERT_TRUE(w.scans_done(w.link->scans.load() + 2));
  EXPECT_EQ(told(w.service, "Hardware-Adresse geändert"), 1u) << all_told(w.service);
  bool warned = false;
  for (const auto& r : w.service.received())
    if (r.summary == "Hardware-Adresse geändert")
      warned = r.body.find("möglicher ARP-Angriff") != std::string::npos;
  EXPECT_TRUE(warned);
}

// Between scans the watch hears the kernel: a device that talks to this
// machine is listed without a probe of its own.
TEST(DeviceWatch, ADeviceThatTalksIsListedWithoutAScan) {
  std::string why;
  auto lan = testing::TestLan::create(why);
  if (!lan) GTEST_SKIP() << why;
  WatchedLan w;
  ASSERT_TRUE(w.bus.ok());
  w.start(*lan, 10min);  // one scan, of an empty bridge
  ASSERT_TRUE(w.scans_done(1));
  ASSERT_TRUE(w.link->problem.copy().empty()) << w.link->problem.copy();
  ASSERT_TRUE(lan->add_host(5, "00:1b:21:00:02:05"));
  // One datagram to this machine: the host asks for its address first.
  ASSERT_EQ(lan->exec_inside(5, {"bash", "-c", "echo hello >/dev/udp/" + lan->host_v4() + "/9"}),
            0);
  ASSERT_TRUE(testing::wait_until(
      [&] { return find_device(w.keeper->book->copy(), "00:1b:21:00:02:05") != nullptr; },
      kWatchPatience));
  EXPECT_EQ(w.link->scans.load(), 1u) << "no scan found it";
  const DeviceBook book = w.keeper->book->copy();
  EXPECT_EQ(find_device(book, "00:1b:21:00:02:05")->ipv4.front(), lan->v4(5));
}

}  // namespace
}  // namespace selvaro

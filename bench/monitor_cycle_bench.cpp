// Wall time of monitoring cycles with the real limits: a cycle over hosts of
// a private test network (a web host without echo answers, a refusing and a
// silent one), and three fast cycles whose notifications find no service.
// Needs root for the network namespace; run by hand: monitor_cycle_bench.
// Traffic goes only to the namespace the program makes itself.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/task_context.hpp"
#include "monitor/monitor_actions.hpp"
#include "monitor/monitor_state.hpp"
#include "support/dbus_session.hpp"
#include "support/netns.hpp"
#include "support/runtime.hpp"
#include "support/wait.hpp"

using namespace selvaro;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

MonitoredHost host(std::uint64_t id, std::string name, std::string ip) {
  MonitoredHost h;
  h.id = id;
  h.name = std::move(name);
  h.ip = std::move(ip);
  h.mac = "N/A";
  return h;
}

long long millis(Clock::duration d) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

// Runs the loop over `hosts` until `cycles` cycles have ended; the wall time,
// or nothing when they did not end within two minutes.
std::optional<Clock::duration> time_cycles(std::vector<MonitoredHost> hosts,
                                           MonitorSettings settings, std::uint64_t cycles) {
  testing::TaskFixture<MonitorState> f;
  f.app.hosts->set(std::move(hosts));
  const auto start = Clock::now();
  start_monitoring(f.app, *f.ctx, std::move(settings));
  const bool done = testing::wait_until([&] { return f.ctx->repaint_requests() >= cycles; }, 120s);
  const auto took = Clock::now() - start;
  stop_monitoring(f.app);
  testing::wait_until([&] { return f.app.loop.run_alive() == false; }, 10s);
  if (!done) return std::nullopt;
  return took;
}

int test_network_cycle() {
  std::string why;
  const auto net = testing::TestNet::create(why);
  if (!net) {
    std::printf("test network cycle: skipped (%s)\n", why.c_str());
    return 0;
  }
  // No echo answers in the namespace: the web host is found by its port alone.
  net->run_inside([] {
    for (const char* path :
         {"/proc/sys/net/ipv4/icmp_echo_ignore_all", "/proc/sys/net/ipv6/icmp/echo_ignore_all"})
      std::ofstream(path) << "1\n";
  });
  auto web = net->listen_tcp(net->peer_v4(), 80);
  if (!web.valid()) {
    std::printf("test network cycle: port 80 in the namespace not available\n");
    return 1;
  }
  const testing::PrivateSessionBus bus;  // the offline alerts go nowhere
  MonitorSettings settings;              // 800 ms ICMP, port 80 within 500 ms
  settings.pause = 30ms;
  const auto took = time_cycles({host(1, "web", net->peer_v4()), host(2, "refused", net->peer_v6()),
                                 host(3, "silent", net->silent_v4())},
                                settings, 1);
  web.drain();
  if (!took) {
    std::printf("test network cycle: did not end\n");
    return 1;
  }
  std::printf("cycle with an echo-less web host, a refusing and a silent host: %lld ms\n",
              millis(*took));
  return 0;
}

// 200 hosts, 50 of them silent, with the real limits: one at a time (the old
// way, up to a minute) against the concurrent probes, as old/new.
int silent_hosts_cycle() {
  std::string why;
  const auto net = testing::TestNet::create(why);
  if (!net) {
    std::printf("200 hosts, 50 silent: skipped (%s)\n", why.c_str());
    return 0;
  }
  const testing::PrivateSessionBus bus;  // the offline alerts go nowhere
  std::vector<MonitoredHost> hosts;
  for (int k = 0; k < 200; ++k) {
    // Every fourth one an address nobody owns; the others the answering peer.
    const std::string ip = k % 4 == 0 ? net->v4(10 + k / 4) : net->peer_v4();
    std::string name = "h";
    name.append(std::to_string(k));  // appended: GCC 12 warns wrongly on the sum
    hosts.push_back(host(static_cast<std::uint64_t>(k) + 1, std::move(name), ip));
  }
  MonitorSettings settings;  // 800 ms ICMP, 500 ms TCP
  settings.pause = 30ms;
  settings.probes_at_once = 1;
  const auto old_way = time_cycles(hosts, settings, 1);
  settings.probes_at_once = MonitorSettings{}.probes_at_once;
  const auto new_way = time_cycles(hosts, settings, 1);
  if (!old_way || !new_way) {
    std::printf("200 hosts, 50 silent: did not end\n");
    return 1;
  }
  std::printf(
      "200 hosts, 50 silent, one cycle: one at a time %lld ms, %zu at once %lld ms, "
      "old/new %.1f\n",
      millis(*old_way), settings.probes_at_once, millis(*new_way),
      static_cast<double>(millis(*old_way)) /
          static_cast<double>(std::max<long long>(millis(*new_way), 1)));
  return millis(*new_way) <= 1500 ? 0 : 1;
}

int cycles_without_service() {
  const testing::PrivateSessionBus bus;  // a bus without a notification service
  if (!bus.ok()) {
    std::printf("cycles without a notification service: skipped (no dbus-daemon)\n");
    return 0;
  }
  const MonitorSettings fast{
      .icmp_timeout_ms = 0, .tcp_timeout = 300ms, .pause = 30ms, .notify_limit = 5000ms};
  const auto took = time_cycles({host(1, "a", "a.lan"), host(2, "b", "b.lan")}, fast, 3);
  if (!took) {
    std::printf("cycles without a notification service: did not end\n");
    return 1;
  }
  std::printf("3 cycles with 2 failed posts and no service: %lld ms\n", millis(*took));
  return 0;
}

}  // namespace

int main() {
  const int a = cycles_without_service();
  const int b = test_network_cycle();
  const int c = silent_hosts_cycle();
  return a != 0 ? a : b != 0 ? b : c;
}

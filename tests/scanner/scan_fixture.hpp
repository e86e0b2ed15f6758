// A GuiApp with a real runtime and GUI context for scan runs, plus helpers to
// wait for a run and to read its findings.
#pragma once

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/gui_app.hpp"
#include "core/unique_fd.hpp"
#include "harness/app_fixture.hpp"
#include "scanner/scan_run.hpp"
#include "ui/gui_context.hpp"

namespace selvaro::testing {

struct ScanFixture {
  ScanFixture() : app(AppEnvironment{}) {}
  ~ScanFixture() {
    if (runtime) runtime->shutdown();
  }

  // Starts a run with these inputs, as the start button does.
  void start(std::string target, std::string ports, bool icmp, bool rdns) {
    app.scan_target = std::move(target);
    app.scan_ports = std::move(ports);
    app.icmp_enabled = icmp;
    app.reverse_dns_enabled = rdns;
    start_scan(app, *ctx);
  }
  // Waits until the flag is false; false when `limit` passed first.
  bool wait_idle(std::chrono::milliseconds limit = std::chrono::seconds(20)) const {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (app.is_scanning->load()) {
      if (std::chrono::steady_clock::now() >= end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }
  // Waits until the repaint count reaches `count`.
  bool wait_repaints(std::uint64_t count, std::chrono::milliseconds limit) const {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (ctx->repaint_requests() < count) {
      if (std::chrono::steady_clock::now() >= end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
  std::vector<ScanResult> results() const { return app.scan_results->copy(); }

  std::unique_ptr<Runtime> runtime = make_runtime();
  std::shared_ptr<GuiContext> ctx = std::make_shared<GuiContext>(*runtime);
  GuiApp app;
};

// Findings without their latency (checked separately), for exact comparison.
inline std::vector<ScanResult> without_latency(std::vector<ScanResult> list) {
  for (auto& r : list) r.latency_ms = 0;
  return list;
}

inline std::vector<ScanResult> of_ip(const std::vector<ScanResult>& list, const std::string& ip) {
  std::vector<ScanResult> out;
  for (const auto& r : list)
    if (r.ip == ip) out.push_back(r);
  return out;
}

// In a forked child: drops every capability of the process (CAP_NET_RAW
// among them). False when the kernel refuses.
inline bool drop_all_capabilities() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2]{};
  if (::syscall(SYS_capget, &header, data) != 0) return false;
  for (auto& d : data) d.effective = d.permitted = d.inheritable = 0;
  return ::syscall(SYS_capset, &header, data) == 0;
}

inline bool have_raw_sockets() {
  return UniqueFd(::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP)).get() >= 0;
}

// Opens (0 to 2^31-1, as Debian's systemd does) or closes ("1 0", the
// kernel's default) the unprivileged echo socket for the calling thread's
// network namespace. False when the setting did not take.
inline bool set_ping_group_range(bool open) {
  const std::string value = open ? "0\t2147483647" : "1\t0";
  const char* path = "/proc/sys/net/ipv4/ping_group_range";
  { std::ofstream(path) << value << "\n"; }
  std::ifstream in(path);
  std::string low, high;
  in >> low >> high;
  return low + "\t" + high == value;
}

// In a forked child: moves the process into a new network namespace that
// holds only loopback, up, with the echo socket opened or closed.
inline bool enter_loopback_only_net(bool ping_range_open) {
  if (::unshare(CLONE_NEWNET) != 0) return false;
  const UniqueFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  if (!fd || ::ioctl(fd.get(), SIOCGIFFLAGS, &request) != 0) return false;
  request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
  if (::ioctl(fd.get(), SIOCSIFFLAGS, &request) != 0) return false;
  return set_ping_group_range(ping_range_open);
}

}  // namespace selvaro::testing

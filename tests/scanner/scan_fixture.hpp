// A GuiApp with a real runtime and GUI context for scan runs, plus helpers to
// wait for a run and to read its findings.
#pragma once

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <sys/socket.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/gui_app.hpp"
#include "app/gui_context.hpp"
#include "harness/app_fixture.hpp"
#include "scanner/scan_run.hpp"
#include "scanner/unique_fd.hpp"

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

}  // namespace selvaro::testing

// The scanner's state with a real runtime and task context for scan runs, plus helpers to
// wait for a run and to read its findings.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "core/task_context.hpp"
#include "scanner/host_step.hpp"
#include "scanner/scan_run.hpp"
#include "scanner/scanner_state.hpp"
#include "support/privileges.hpp"
#include "support/runtime.hpp"
#include "support/wait.hpp"

namespace selvaro::testing {

struct ScanFixture {
  ~ScanFixture() {
    if (runtime) runtime->shutdown();
  }

  // Starts a run with these inputs, as the start button does. `steps` names
  // the optional host steps turned on ({}: none, only the ports).
  void start(std::string target, std::string ports, StepSet steps) {
    app.target = std::move(target);
    app.ports = std::move(ports);
    app.steps = steps;
    start_scan(app, *ctx);
  }
  // Waits until the flag is false; false when `limit` passed first.
  bool wait_idle(std::chrono::milliseconds limit = std::chrono::seconds(20)) const {
    return wait_until([&] { return !app.run.running(); }, limit);
  }
  // Waits until the repaint count reaches `count`.
  bool wait_repaints(std::uint64_t count, std::chrono::milliseconds limit) const {
    return wait_until([&] { return ctx->repaint_requests() >= count; }, limit, {},
                      std::chrono::milliseconds(1));
  }
  std::vector<ScanResult> results() const { return app.results->copy(); }

  std::unique_ptr<Runtime> runtime = make_runtime();
  std::shared_ptr<TaskContext> ctx = std::make_shared<TaskContext>(*runtime);
  ScannerState app;
};

// The echo step alone, when `on`; else no optional step.
inline StepSet echo_if(bool on) {
  return on ? StepSet{StepId::Echo} : StepSet{};
}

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

}  // namespace selvaro::testing

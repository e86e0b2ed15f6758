// The device list's costs that grow with it: a frame of the tab with many
// devices, drawn headless (no renderer), and a large scan merged into it.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/runtime.hpp"
#include "devices/device_book.hpp"
#include "devices/devices_panel.hpp"
#include "devices/devices_state.hpp"
#include "scanner/host_sightings.hpp"
#include "ui/gui_context.hpp"

#include "headless_panel.hpp"

namespace selvaro {
namespace {

std::string bench_mac(std::uint64_t i) {
  char text[24];
  std::snprintf(text, sizeof text, "00:1b:21:%02x:%02x:%02x", static_cast<unsigned>(i >> 16 & 0xFF),
                static_cast<unsigned>(i >> 8 & 0xFF), static_cast<unsigned>(i & 0xFF));
  return text;
}

std::string bench_ip(std::uint64_t i) {
  return "198.18." + std::to_string(i / 256 % 256) + "." + std::to_string(i % 256);
}

std::vector<HostSighting> bench_sightings(std::uint64_t count) {
  std::vector<HostSighting> seen(count);
  for (std::uint64_t i = 0; i < count; ++i) {
    seen[i].ip = bench_ip(i);
    seen[i].mac = bench_mac(i);
    seen[i].name = "host-" + std::to_string(i) + ".local";
  }
  return seen;
}

// The findings of a scan: `hosts` hosts with the same number of open ports
// each, `count` findings in all.
std::vector<ScanResult> bench_findings(std::uint64_t count, std::uint64_t hosts) {
  std::vector<ScanResult> findings(count);
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::uint64_t h = i % hosts;
    findings[i].ip = bench_ip(h + 1);
    findings[i].mac = bench_mac(h + 1);
    findings[i].port = static_cast<std::uint16_t>(20 + i / hosts);
  }
  return findings;
}

// A scan of a /16 into a list that knows half of its hosts: the findings
// made sightings, then merged (on the pool, under the list's lock). One
// host per finding is the worst case, beyond the list's bound.
void BM_MergeScanIntoDeviceList(benchmark::State& state) {
  const auto count = static_cast<std::uint64_t>(state.range(0));
  const auto hosts = static_cast<std::uint64_t>(state.range(1));
  const auto findings = bench_findings(count, hosts);
  const auto seen = sightings_of(findings);
  DeviceBook known;
  MergeRules rules;
  rules.now = 1;
  merge_sightings(known, std::span(seen).first(seen.size() / 2), rules);
  DeviceBook book;
  for (auto _ : state) {
    state.PauseTiming();
    book = known;  // the last round's list goes outside the timing
    state.ResumeTiming();
    rules.now = 2;
    rules.alerts = true;
    benchmark::DoNotOptimize(merge_sightings(book, sightings_of(findings), rules));
  }
  state.counters["findings"] = static_cast<double>(count);
  state.counters["hosts"] = static_cast<double>(hosts);
}

class DeviceFrames {
 public:
  explicit DeviceFrames(std::uint64_t devices) {
    std::string error;
    runtime_ = Runtime::create(error, 1);
    ctx_ = std::make_shared<GuiContext>(*runtime_);
    state_.keeper = std::make_shared<DeviceKeeper>(DevicesStore(), DeviceKeeper::Notifier{});
    state_.keeper->book->with([&](DeviceBook& b) {
      MergeRules rules;
      rules.now = 1'767'000'000;
      merge_sightings(b, bench_sightings(devices), rules);
    });
    for (int i = 0; i < 3; ++i) frame();  // column widths settle
  }
  ~DeviceFrames() { runtime_->shutdown(); }
  DeviceFrames(const DeviceFrames&) = delete;
  DeviceFrames& operator=(const DeviceFrames&) = delete;

  void frame() {
    panel_.frame([&] { draw_devices_panel(state_, *ctx_, nullptr); });
  }

 private:
  std::unique_ptr<Runtime> runtime_;
  std::shared_ptr<GuiContext> ctx_;
  DevicesState state_;  // no file: nothing is saved
  HeadlessPanel panel_;
};

void BM_DevicesPanelFrame(benchmark::State& state) {
  DeviceFrames frames(static_cast<std::uint64_t>(state.range(0)));
  for (auto _ : state) frames.frame();
  state.counters["devices"] = static_cast<double>(state.range(0));
}

BENCHMARK(BM_MergeScanIntoDeviceList)
    ->Args({65'536, 16'384})
    ->Args({65'536, 65'536})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DevicesPanelFrame)->Arg(0)->Arg(2000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace selvaro

BENCHMARK_MAIN();

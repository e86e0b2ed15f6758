// The monitor's costs that grow with the watch list: a cycle's results merged
// into the list under its lock, and a frame of the tab with many watched
// hosts, drawn headless (no renderer).
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/millis.hpp"
#include "core/runtime.hpp"
#include "monitor/monitor_loop.hpp"
#include "monitor/monitor_panel.hpp"
#include "monitor/monitor_state.hpp"
#include "ui/gui_context.hpp"
#include "ui/widgets.hpp"

#include "headless_panel.hpp"

namespace selvaro {
namespace {

// A day and an hour of four-second cycles up to now, one in twenty losing
// one of its three echoes.
SharedBand full_band() {
  LatencyBand band;
  const std::int64_t now = unix_time_ms();
  constexpr std::int64_t kCycle = 4'000;
  for (std::int64_t at = now - LatencyBand::kDayMs - LatencyBand::kRecentMs; at <= now;
       at += kCycle) {
    const auto k = static_cast<std::uint32_t>(at / kCycle);
    band.push({at, 250 + k % 50, 300 + k % 90, 400 + k % 200, 3, k % 20 == 0 ? 1u : 0u});
  }
  SharedBand shared;
  shared.set(std::move(band));
  return shared;
}

// Hosts in the test network's address room, half of them online, each with
// a full band.
std::vector<MonitoredHost> watched(std::uint64_t count) {
  const SharedBand band = full_band();
  std::vector<MonitoredHost> hosts;
  hosts.reserve(count);
  for (std::uint64_t i = 0; i < count; ++i) {
    hosts.push_back({{"host " + std::to_string(i),
                      "198.18." + std::to_string(i / 256 % 256) + "." + std::to_string(i % 256),
                      "N/A",
                      {},
                      i + 1},
                     i % 2 == 0,
                     false,
                     i % 2 == 0 ? std::optional<Millis>(i) : std::nullopt,
                     LatencyHistory{}});
    // A full history, one check in fifty without answer.
    for (std::size_t k = 0; k < LatencyHistory::kCapacity; ++k) {
      hosts.back().history.push(k % 50 == 7 ? LatencyHistory::Entry()
                                            : std::chrono::microseconds(300 + (k * 37) % 200));
    }
    hosts.back().band = band;
  }
  return hosts;
}

// Where a text was drawn in the last frame.
class TextFinder : public ui::TextRecorder {
 public:
  explicit TextFinder(std::string wanted) : wanted_(std::move(wanted)) {}
  void on_text(ui::TextKind, std::string_view text, ImVec4, ImVec2 min, ImVec2 max) override {
    if (text == wanted_) found = ImVec2((min.x + max.x) / 2, (min.y + max.y) / 2);
  }
  std::optional<ImVec2> found;

 private:
  std::string wanted_;
};

// The part of a cycle done under the list's lock.
void BM_MergeCycleResults(benchmark::State& state) {
  auto hosts = watched(static_cast<std::uint64_t>(state.range(0)));
  const CycleOutcome outcome(hosts);
  for (auto _ : state) {
    outcome.merge_into(hosts);
    benchmark::DoNotOptimize(hosts.data());
  }
  state.counters["hosts"] = static_cast<double>(state.range(0));
}

// One headless Dear ImGui context drawing the monitor tab in a window of the
// program's size, with the program's fonts.
class MonitorFrames {
 public:
  // `hover`: the pointer rests on the first host's latency, whose tooltip
  // draws its history.
  MonitorFrames(std::uint64_t hosts, bool hover) {
    std::string error;
    runtime_ = Runtime::create(error, 1);
    ctx_ = std::make_shared<GuiContext>(*runtime_);
    state_.hosts->set(watched(hosts));
    ImGuiIO& io = ImGui::GetIO();
    for (int i = 0; i < 3; ++i) frame();  // column widths settle
    if (!hover || hosts == 0) return;
    TextFinder finder("0 ms");
    io.UserData = static_cast<ui::TextRecorder*>(&finder);
    frame();
    io.UserData = nullptr;
    if (finder.found) io.MousePos = *finder.found;
    for (int i = 0; i < 3; ++i) frame();  // the tooltip opens
  }
  ~MonitorFrames() { runtime_->shutdown(); }
  MonitorFrames(const MonitorFrames&) = delete;
  MonitorFrames& operator=(const MonitorFrames&) = delete;

  void frame() {
    panel_.frame([&] { draw_monitor_panel(state_, *ctx_); });
  }

 private:
  std::unique_ptr<Runtime> runtime_;
  std::shared_ptr<GuiContext> ctx_;
  MonitorState state_;  // no watch-list file: nothing is saved
  HeadlessPanel panel_;
};

// Arguments: the hosts, and 1 when the first one's latency tooltip is open.
void BM_MonitorPanelFrame(benchmark::State& state) {
  MonitorFrames frames(static_cast<std::uint64_t>(state.range(0)), state.range(1) != 0);
  for (auto _ : state) frames.frame();
  state.counters["hosts"] = static_cast<double>(state.range(0));
}

BENCHMARK(BM_MergeCycleResults)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MonitorPanelFrame)
    ->Args({0, 0})
    ->Args({1000, 0})
    ->Args({1000, 1})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace selvaro

BENCHMARK_MAIN();

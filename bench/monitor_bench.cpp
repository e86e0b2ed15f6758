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

#include "core/runtime.hpp"
#include "monitor/monitor_loop.hpp"
#include "monitor/monitor_panel.hpp"
#include "monitor/monitor_state.hpp"
#include "ui/fonts.hpp"
#include "ui/gui_context.hpp"

namespace selvaro {
namespace {

// Hosts in the test network's address room, half of them online.
std::vector<MonitoredHost> watched(std::uint64_t count) {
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
  }
  return hosts;
}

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
  explicit MonitorFrames(std::uint64_t hosts) {
    std::string error;
    runtime_ = Runtime::create(error, 1);
    ctx_ = std::make_shared<GuiContext>(*runtime_);
    state_.hosts->set(watched(hosts));
    imgui_ = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(1150.0f, 750.0f);
    io.DeltaTime = 1.0f / 60.0f;
    ImGui::StyleColorsDark();
    ui::load_fonts(io);
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    for (int i = 0; i < 3; ++i) frame();  // column widths settle
  }
  ~MonitorFrames() {
    ImGui::DestroyContext(imgui_);
    runtime_->shutdown();
  }
  MonitorFrames(const MonitorFrames&) = delete;
  MonitorFrames& operator=(const MonitorFrames&) = delete;

  void frame() {
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::Begin("##panel", nullptr, ImGuiWindowFlags_NoDecoration);
    draw_monitor_panel(state_, *ctx_);
    ImGui::End();
    ImGui::Render();
  }

 private:
  std::unique_ptr<Runtime> runtime_;
  std::shared_ptr<GuiContext> ctx_;
  MonitorState state_;  // no watch-list file: nothing is saved
  ImGuiContext* imgui_ = nullptr;
};

void BM_MonitorPanelFrame(benchmark::State& state) {
  MonitorFrames frames(static_cast<std::uint64_t>(state.range(0)));
  for (auto _ : state) frames.frame();
  state.counters["hosts"] = static_cast<double>(state.range(0));
}

BENCHMARK(BM_MergeCycleResults)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MonitorPanelFrame)->Arg(0)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace selvaro

BENCHMARK_MAIN();

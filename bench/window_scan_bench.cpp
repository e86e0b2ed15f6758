// The processor time of one scan in the window against the same scan from
// the command line, side by side: 127.0.0.0/16 on port 1 (refused
// everywhere), no echo, no reverse lookups. The window's side is the
// program's own: its runtime, its frame loop and every panel drawn into
// draw data, without the window system and OpenGL; the command line's side
// is selvaro-scan's runtime of one worker. Goal: window <= 1.2x.
#include <benchmark/benchmark.h>
#include <imgui.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app/frame_loop.hpp"
#include "app/frame_settle.hpp"
#include "app/gui_app.hpp"
#include "core/runtime.hpp"
#include "core/task_context.hpp"
#include "scanner/scan_run.hpp"
#include "scanner/scanner_state.hpp"
#include "support/wake_signal.hpp"
#include "ui/fonts.hpp"
#include "ui/gui_context.hpp"

namespace selvaro {
namespace {

constexpr const char* kTarget = "127.0.0.0/16";

double process_cpu_seconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void set_request(ScannerState& state) {
  // Moved in whole: GCC 12 misreads an assignment from a literal at -O3.
  state.target = std::string(kTarget);
  state.ports = std::string("1");
  state.steps = {};  // no echo, no name lookups: the ports alone
}

// selvaro-scan: one worker, a thread that sleeps until the run's end.
// Counted from the start to the end of the run, as the window's side.
double cli_scan_cpu() {
  std::string error;
  auto runtime = Runtime::create(error, 1);
  ScannerState state;
  set_request(state);
  const double before = process_cpu_seconds();
  std::mutex mutex;
  std::condition_variable ended;
  const auto ctx = std::make_shared<TaskContext>(*runtime, [&] {
    if (state.run.running()) return;
    const std::lock_guard lock(mutex);
    ended.notify_all();
  });
  start_scan(state, *ctx);
  {
    std::unique_lock lock(mutex);
    while (state.run.running()) ended.wait_for(lock, std::chrono::milliseconds(200));
  }
  const double used = process_cpu_seconds() - before;
  runtime->shutdown();
  return used;
}

// The window's loop with its events from a condition variable: the frames
// are built as the window builds them and "shown" by counting them.
class HeadlessFrames final : public FrameHost {
 public:
  HeadlessFrames(GuiContext& ctx, GuiApp& app) : ctx_(ctx), app_(app) {}

  void wake() { events_.give(); }
  bool poll() override { return events_.take(); }
  bool wait(std::optional<Seconds> timeout) override { return events_.wait(timeout); }
  bool closing() override {
    if (!started_ || app_.state<ScannerState>().run.running()) return false;
    if (cpu_end == 0) cpu_end = process_cpu_seconds();
    return true;
  }
  std::uint64_t build() override {
    if (!started_) {
      // The click on "Scan Starten", in the first frame.
      cpu_start = process_cpu_seconds();
      start_scan(app_.state<ScannerState>(), ctx_);
      started_ = true;
    }
    ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
    ImGui::NewFrame();
    app_.update(ctx_);
    ImGui::Render();
    ++built;
    return draw_data_hash(*ImGui::GetDrawData());
  }
  void show() override { ++shown; }

  long built = 0;
  long shown = 0;
  double cpu_start = 0, cpu_end = 0;

 private:
  GuiContext& ctx_;
  GuiApp& app_;
  testing::WakeSignal events_;
  bool started_ = false;
};

struct WindowRun {
  double cpu = 0;
  long built = 0, shown = 0;
};

WindowRun window_scan_cpu() {
  std::string error;
  auto runtime = Runtime::create(error);
  AppEnvironment env = AppEnvironment::from_system();
  env.watchlist_file.reset();  // nothing read or kept between runs
  env.scan_history_folder.reset();
  env.monitor_state_folder.reset();
  GuiApp app(std::move(env));
  set_request(app.state<ScannerState>());
  std::atomic<bool> wake_pending{false};
  HeadlessFrames* host = nullptr;
  const auto ctx = std::make_shared<GuiContext>(*runtime, [&] {
    if (!wake_pending.exchange(true) && host) host->wake();
  });
  HeadlessFrames frames(*ctx, app);
  host = &frames;
  run_frame_loop(*ctx, wake_pending, frames);
  ctx->disconnect();
  runtime->shutdown();
  return {frames.cpu_end - frames.cpu_start, frames.built, frames.shown};
}

void BM_WindowScanAgainstCli(benchmark::State& state) {
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.DisplaySize = ImVec2(1150.0f, 750.0f);
  ImGui::StyleColorsDark();
  ui::load_fonts(io, GuiApp(AppEnvironment{}).tab_labels());  // as the window loads them
  unsigned char* pixels = nullptr;
  int w = 0, h = 0;
  io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
  double best_cli = 1e9, best_window = 1e9;
  WindowRun last;
  for (auto _ : state) {
    // Alternating, the best of each: the machine's other load hits both.
    best_cli = std::min(best_cli, cli_scan_cpu());
    last = window_scan_cpu();
    best_window = std::min(best_window, last.cpu);
  }
  ImGui::DestroyContext();
  state.counters["cli_cpu_s"] = best_cli;
  state.counters["window_cpu_s"] = best_window;
  state.counters["ratio"] = best_window / best_cli;
  state.counters["frames_built"] = static_cast<double>(last.built);
  state.counters["frames_shown"] = static_cast<double>(last.shown);
}
BENCHMARK(BM_WindowScanAgainstCli)->Unit(benchmark::kSecond)->Iterations(3)->UseRealTime();

}  // namespace
}  // namespace selvaro

BENCHMARK_MAIN();

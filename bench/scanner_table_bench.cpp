// Frame time of the scan results table with many findings, drawn headless
// (no renderer): only the rows in view versus every row, in arrival order
// versus sorted by a column, and the one-off cost of sorting the index.
#include <benchmark/benchmark.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <memory>
#include <string>
#include <vector>

#include "core/runtime.hpp"
#include "scanner/result_order.hpp"
#include "scanner/results_table.hpp"
#include "ui/gui_context.hpp"

#include "headless_panel.hpp"

namespace selvaro {
namespace {

std::vector<ScanResult> findings(int count) {
  const std::uint16_t ports[] = {0, 22, 80, 443, 445, 8080};
  std::vector<ScanResult> rows;
  rows.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    rows.push_back(ScanResult{
        "127." + std::to_string(i >> 16 & 255) + "." + std::to_string(i >> 8 & 255) + "." +
            std::to_string(i & 255),
        std::nullopt, "host-" + std::to_string(i) + ".example", NameLookup::On, ports[i % 6],
        i % 6 == 0 ? FindingKind::Echo : FindingKind::OpenPort, static_cast<Millis>(i % 250)});
  }
  return rows;
}

// One headless Dear ImGui context drawing the table in a window of the
// program's size, with the program's fonts.
class TableFrames {
 public:
  TableFrames(int rows, RowClipping clipping, SortOrder order = {}) : clipping_(clipping) {
    order_.set_order(order);
    std::string error;
    runtime_ = Runtime::create(error, 1);
    ctx_ = std::make_shared<GuiContext>(*runtime_);
    results_->set(findings(rows));
    for (int i = 0; i < 3; ++i) frame();  // column widths and area settle
  }
  ~TableFrames() { runtime_->shutdown(); }

  void frame() {
    panel_.frame([&] { draw_results_table(results_, order_, 1, *ctx_, clipping_); });
  }

  // Appends findings as a running scan does between two frames.
  void append(int count) {
    results_->with([&](std::vector<ScanResult>& rows) {
      auto more = findings(count);
      for (auto& r : more) r.ip[4] = '9';  // "127.9.…": sorts among the others
      rows.insert(rows.end(), more.begin(), more.end());
    });
  }
  const ResultOrder& order() const { return order_; }

  // Scrolls the area to the middle of the list.
  void scroll_to_middle() {
    for (ImGuiWindow* w : GImGui->Windows)
      if (std::string_view(w->Name).find("scan_results_area") != std::string_view::npos)
        ImGui::SetScrollY(w, w->ScrollMax.y / 2);
    frame();
    frame();
  }

 private:
  RowClipping clipping_;
  ResultOrder order_;
  std::unique_ptr<Runtime> runtime_;
  std::shared_ptr<GuiContext> ctx_;
  Shared<std::vector<ScanResult>> results_ = make_shared_value<std::vector<ScanResult>>();
  HeadlessPanel panel_;
};

void run(benchmark::State& state, RowClipping clipping, bool middle, SortOrder order = {}) {
  TableFrames frames(static_cast<int>(state.range(0)), clipping, order);
  if (middle) frames.scroll_to_middle();
  for (auto _ : state) frames.frame();
  state.counters["rows"] = static_cast<double>(state.range(0));
  state.counters["full_sorts"] = static_cast<double>(frames.order().full_sorts());
}

const SortOrder kByIp{SortColumn::Ip, false};
const SortOrder kByLatencyDown{SortColumn::Latency, true};

void BM_TableSortedByIp(benchmark::State& state) {
  run(state, RowClipping::VisibleOnly, false, kByIp);
}
void BM_TableSortedByIpScrolledHalfway(benchmark::State& state) {
  run(state, RowClipping::VisibleOnly, true, kByIp);
}
void BM_TableSortedByLatencyDescending(benchmark::State& state) {
  run(state, RowClipping::VisibleOnly, false, kByLatencyDown);
}

// A running scan while the view is sorted: 100 findings arrive before each
// frame and are merged into the index.
void BM_TableSortedByIpWithAppends(benchmark::State& state) {
  TableFrames frames(static_cast<int>(state.range(0)), RowClipping::VisibleOnly, kByIp);
  for (auto _ : state) {
    frames.append(100);
    frames.frame();
  }
  state.counters["full_sorts"] = static_cast<double>(frames.order().full_sorts());
  state.counters["merges"] = static_cast<double>(frames.order().merges());
}

// The one-off cost of a header click (or a new list): the whole index sorted.
void BM_SortIndexOnce(benchmark::State& state, SortColumn column) {
  const auto rows = findings(static_cast<int>(state.range(0)));
  std::uint64_t generation = 0;
  ResultOrder order;
  order.set_order({column, false});
  for (auto _ : state) benchmark::DoNotOptimize(order.view(rows, ++generation).data());
  state.counters["rows"] = static_cast<double>(state.range(0));
}

void BM_TableVisibleRows(benchmark::State& state) {
  run(state, RowClipping::VisibleOnly, false);
}
void BM_TableVisibleRowsScrolledHalfway(benchmark::State& state) {
  run(state, RowClipping::VisibleOnly, true);
}
void BM_TableAllRows(benchmark::State& state) {
  run(state, RowClipping::AllRows, false);
}

BENCHMARK(BM_TableVisibleRows)->Arg(0)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TableVisibleRowsScrolledHalfway)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TableAllRows)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TableSortedByIp)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TableSortedByIpScrolledHalfway)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TableSortedByLatencyDescending)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TableSortedByIpWithAppends)
    ->Arg(100000)
    ->Iterations(500)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_SortIndexOnce, ip, SortColumn::Ip)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SortIndexOnce, hostname, SortColumn::Hostname)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SortIndexOnce, latency, SortColumn::Latency)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace selvaro

BENCHMARK_MAIN();

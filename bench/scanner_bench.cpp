// Benchmarks of the scanner engine that need no test network: target
// expansion of a /8 (no traffic), a loopback scan, and the makers' registry
// (load: goal <= 100 ms and <= 8 MB held; one lookup: goal <= 1 us).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <array>
#include <chrono>
#include <memory>
#include <thread>

#include "core/runtime.hpp"
#include "core/task_context.hpp"
#include "net/mac_vendors.hpp"
#include "net/targets.hpp"
#include "scanner/scan_run.hpp"
#include "scanner/scanner_state.hpp"

namespace {

long peak_rss_kib() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Expands 10.0.0.0/8 and visits every address.
void BM_ExpandAndIterateSlash8(benchmark::State& state) {
  std::uint64_t sink = 0;
  for (auto _ : state) {
    const auto list = selvaro::parse_targets("10.0.0.0/8");
    for (const auto& address : list) sink += address.to_v4().to_uint() & 1;
    benchmark::DoNotOptimize(sink);
    state.SetItemsProcessed(state.items_processed() + static_cast<std::int64_t>(list.size()));
  }
  state.counters["peak_rss_MiB"] = static_cast<double>(peak_rss_kib()) / 1024.0;
}
BENCHMARK(BM_ExpandAndIterateSlash8)->Unit(benchmark::kMillisecond)->Iterations(2);

// Scans 127.0.<range> with one closed port, ICMP and reverse lookups off.
void BM_LoopbackScan(benchmark::State& state) {
  std::string error;
  auto runtime = selvaro::Runtime::create(error);
  if (!runtime) {
    state.SkipWithError(error.c_str());
    return;
  }
  const auto ctx = std::make_shared<selvaro::TaskContext>(*runtime);
  selvaro::ScannerState scanner;
  scanner.target = std::string(state.range(0) == 24 ? "127.0.9.0/24" : "127.0.0.0/16");
  // Port 1: nothing listens there on loopback; every attempt is refused.
  scanner.ports = std::string("1");
  scanner.steps = {};  // no echo, no name lookups: the ports alone
  for (auto _ : state) {
    selvaro::start_scan(scanner, *ctx);
    while (scanner.run.running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    state.SetItemsProcessed(state.items_processed() + (state.range(0) == 24 ? 256 : 65536));
  }
  runtime->shutdown();
}
BENCHMARK(BM_LoopbackScan)
    ->Arg(24)
    ->Arg(16)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

// Reads the installed IEEE registries (ieee-data) whole.
void BM_MacVendorsLoad(benchmark::State& state) {
  std::size_t bytes = 0, entries = 0;
  for (auto _ : state) {
    const auto vendors = selvaro::MacVendors::load(selvaro::ieee_data_folders());
    bytes = vendors.memory_bytes();
    entries = vendors.size();
    benchmark::DoNotOptimize(entries);
  }
  if (entries == 0) state.SkipWithError("ieee-data is not installed");
  state.counters["held_MiB"] = static_cast<double>(bytes) / (1024.0 * 1024.0);
  state.counters["entries"] = static_cast<double>(entries);
}
BENCHMARK(BM_MacVendorsLoad)->Unit(benchmark::kMillisecond)->Iterations(5);

// The tooltip's and the export's question for one address text: parse,
// then up to three prefix searches (a 36-bit block, a 24-bit maker, none).
void BM_MacVendorsLookup(benchmark::State& state) {
  const auto vendors = selvaro::MacVendors::load(selvaro::ieee_data_folders());
  const std::array<const char*, 4> macs = {"70:b3:d5:1f:20:00", "00:1b:21:12:34:56",
                                           "00:00:00:00:00:01", "da:a1:19:00:00:06"};
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(selvaro::maker_text(&vendors, macs[i++ & 3]));
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_MacVendorsLookup)->Unit(benchmark::kNanosecond);

}  // namespace

BENCHMARK_MAIN();

// The comparison of a run with the target's last one: 65,536 findings (a /16
// with one open port each), a tenth of them changed. Runs at the end of a
// scan on a worker thread; the bound is 50 ms.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "scanner/scan_changes.hpp"

namespace selvaro {
namespace {

constexpr std::size_t kFindings = 65'536;

std::string address(std::size_t i) {
  return "198.19." + std::to_string(i / 256) + "." + std::to_string(i % 256);
}

std::vector<ScanResult> findings(bool later) {
  std::vector<ScanResult> out;
  out.reserve(kFindings);
  for (std::size_t i = 0; i < kFindings; ++i) {
    const bool changed = later && i % 10 == 0;
    out.push_back({address(i), changed ? "02:00:00:00:00:02" : "02:00:00:00:00:01",
                   "host-" + std::to_string(i) + ".example", NameLookup::On,
                   changed ? std::uint16_t{443} : std::uint16_t{22}, FindingKind::OpenPort, 1});
  }
  return out;
}

void BM_CompareScans(benchmark::State& state) {
  const std::vector<std::uint16_t> ports = {22, 80, 443};
  const ScanInventory last = inventory_of("198.19.0.0/16", 0, ports, false, findings(false));
  const std::vector<ScanResult> now = findings(true);
  // The index is built when the run starts, while the target is expanded.
  const PreviousScan previous(last, ports, false);
  std::size_t changes = 0;
  for (auto _ : state) {
    const ScanChanges c = compare_scans(previous, now);
    changes = c.added() + c.vanished() + c.mac_changes.size();
    benchmark::DoNotOptimize(changes);
  }
  state.counters["changes"] = static_cast<double>(changes);
}
BENCHMARK(BM_CompareScans)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// The other work of a run's end and start: the inventory to keep, and the
// index of the last one.
void BM_InventoryAndIndex(benchmark::State& state) {
  const std::vector<std::uint16_t> ports = {22, 80, 443};
  const std::vector<ScanResult> now = findings(true);
  for (auto _ : state) {
    const ScanInventory keep = inventory_of("198.19.0.0/16", 1, ports, false, now);
    const PreviousScan previous(keep, ports, false);
    benchmark::DoNotOptimize(previous.inventory().hosts.size());
  }
}
BENCHMARK(BM_InventoryAndIndex)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// One row's mark, as the table computes it for each row it draws.
void BM_MarkOneRow(benchmark::State& state) {
  const std::vector<std::uint16_t> ports = {22, 80, 443};
  const PreviousScan previous(inventory_of("198.19.0.0/16", 0, ports, false, findings(false)),
                              ports, false);
  const std::vector<ScanResult> now = findings(true);
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(mark_finding(previous, now[i++ % kFindings]));
  }
}
BENCHMARK(BM_MarkOneRow);

}  // namespace
}  // namespace selvaro

BENCHMARK_MAIN();

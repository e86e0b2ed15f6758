// The processor time of a monitoring cycle's checks over many loopback ping
// hosts with one echo each against three (the default), side by side, and
// the way each host was checked on its own before: the whole process's
// time, the pool threads that wait for the echoes included. Each cycle also
// folds its results into the hosts' bands. Needs the raw or the echo socket
// privilege; traffic goes only to 127.0.0.0/8.
#include <benchmark/benchmark.h>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <atomic>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "core/millis.hpp"
#include "core/runtime.hpp"
#include "monitor/check_kinds.hpp"
#include "monitor/latency_band.hpp"
#include "monitor/monitor_loop.hpp"

namespace selvaro {
namespace {

constexpr std::size_t kLoopbackHosts = 200;

std::vector<MonitoredHost> loopback_hosts() {
  std::vector<MonitoredHost> hosts;
  for (std::size_t i = 0; i < kLoopbackHosts; ++i) {
    MonitoredHost h;
    h.id = i + 1;
    h.name = "lo";
    h.name += std::to_string(i);
    // A port nobody listens on: only an echo without answer would reach it.
    h.ip = "127.0.";
    h.ip += std::to_string(1 + i / 250);
    h.ip += ".";
    h.ip += std::to_string(1 + i % 250);
    h.mac = "N/A";
    h.check.port = 9;
    hosts.push_back(std::move(h));
  }
  return hosts;
}

// Each host checked on its own, as before the cycle's echo round: a socket
// and a pool thread per host, up to probes_at_once at a time.
asio::awaitable<void> check_each_worker(const std::vector<MonitoredHost>* hosts,
                                        std::vector<CheckResult>* results,
                                        std::atomic<std::size_t>* next, Runtime* runtime,
                                        const MonitorSettings& settings) {
  for (std::size_t i = next->fetch_add(1); i < hosts->size(); i = next->fetch_add(1))
    (*results)[i] = co_await run_check((*hosts)[i].ip, (*hosts)[i].check, *runtime, settings);
}

std::vector<CheckResult> check_each(const std::vector<MonitoredHost>& hosts, Runtime& runtime,
                                    const MonitorSettings& settings) {
  std::vector<CheckResult> results(hosts.size());
  std::atomic<std::size_t> next{0};
  std::vector<std::future<void>> workers;
  for (std::size_t w = 0; w < settings.probes_at_once; ++w) {
    workers.push_back(asio::co_spawn(runtime.executor(),
                                     check_each_worker(&hosts, &results, &next, &runtime, settings),
                                     asio::use_future));
  }
  for (auto& w : workers) w.get();
  return results;
}

// Arguments: the echoes per host, the spread in ms, and 1 for the cycle's
// echo round (the loop's way), 0 for a socket per host.
void BM_LoopbackPingCycle(benchmark::State& state) {
  std::string error;
  auto runtime = Runtime::create(error);
  if (!runtime) {
    state.SkipWithError(error.c_str());
    return;
  }
  MonitorSettings settings;  // the real limits and spread
  settings.echoes = static_cast<std::size_t>(state.range(0));
  settings.echo_spread = std::chrono::milliseconds(state.range(1));
  auto hosts = loopback_hosts();
  std::size_t answered = 0;
  for (auto _ : state) {
    const auto results =
        state.range(2) != 0
            ? asio::co_spawn(runtime->executor(), check_all_hosts(hosts, *runtime, settings),
                             asio::use_future)
                  .get()
            : check_each(hosts, *runtime, settings);
    const std::int64_t now = unix_time_ms();
    for (std::size_t i = 0; i < hosts.size(); ++i) {
      hosts[i].band.push(band_point(results[i], now));
      answered += results[i].latency ? 1 : 0;
    }
  }
  runtime->shutdown();
  if (answered != hosts.size() * static_cast<std::size_t>(state.iterations()))
    state.SkipWithError("not every loopback host answered (no echo privilege?)");
  state.counters["hosts"] = static_cast<double>(hosts.size());
}

BENCHMARK(BM_LoopbackPingCycle)
    ->Args({1, 1000, 0})
    ->Args({1, 1000, 1})
    ->Args({3, 1000, 1})
    ->Args({3, 0, 1})
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Iterations(8)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace selvaro

BENCHMARK_MAIN();

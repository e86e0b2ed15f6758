// The pieces of the device watch: reading the machine's own networks (the
// scanner's button reads them on the window's thread; a frame has 16 ms),
// against the interface list of getifaddrs the scanner already reads; one
// neighbour notification parsed; and the processor time of a watch that
// waits for a second, which is to be nil (the socket wakes it, no timer).
// Reads tables only, sends nothing; needs no root.
#include <benchmark/benchmark.h>
#include <linux/neighbour.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "net/ifaddrs_list.hpp"
#include "net/neighbour_events.hpp"
#include "net/own_networks.hpp"

namespace selvaro {
namespace {

void BM_ReadOwnNetworks(benchmark::State& state) {
  std::size_t interfaces = 0;
  for (auto _ : state) {
    const auto networks = read_own_networks();
    interfaces = networks ? networks->interfaces.size() : 0;
    benchmark::DoNotOptimize(interfaces);
  }
  state.counters["interfaces"] = static_cast<double>(interfaces);
}
BENCHMARK(BM_ReadOwnNetworks)->Unit(benchmark::kMicrosecond);

void BM_Getifaddrs(benchmark::State& state) {
  for (auto _ : state) {
    const IfaddrsList list = read_ifaddrs();
    benchmark::DoNotOptimize(list.get());
  }
}
BENCHMARK(BM_Getifaddrs)->Unit(benchmark::kMicrosecond);

// A notification as the kernel sends it: 198.18.0.2 reachable at
// 02:00:00:00:00:02 on interface 7.
std::vector<std::uint8_t> neighbour_notification() {
  std::vector<std::uint8_t> out(16 + 12 + 8 + 12, 0);
  nlmsghdr header{};
  header.nlmsg_len = static_cast<std::uint32_t>(out.size());
  header.nlmsg_type = RTM_NEWNEIGH;
  std::memcpy(out.data(), &header, sizeof header);
  ndmsg body{};
  body.ndm_family = AF_INET;
  body.ndm_ifindex = 7;
  body.ndm_state = NUD_REACHABLE;
  std::memcpy(out.data() + 16, &body, sizeof body);
  const std::uint8_t dst[] = {8, 0, NDA_DST, 0, 198, 18, 0, 2};
  std::memcpy(out.data() + 28, dst, sizeof dst);
  const std::uint8_t lladdr[] = {10, 0, NDA_LLADDR, 0, 2, 0, 0, 0, 0, 2};
  std::memcpy(out.data() + 36, lladdr, sizeof lladdr);
  return out;
}

void BM_ParseNeighbourNotification(benchmark::State& state) {
  const auto datagram = neighbour_notification();
  for (auto _ : state) {
    const auto events = parse_neighbour_datagram(datagram);
    benchmark::DoNotOptimize(events.data());
  }
}
BENCHMARK(BM_ParseNeighbourNotification);

double process_cpu_seconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

asio::awaitable<void> wait_for_neighbours(NeighbourEvents& watch, std::size_t& events) {
  for (;;) {
    const NeighbourBatch batch = co_await watch.next();
    events += batch.events.size();
    if (batch.ended) co_return;
  }
}

// A second of a watch waiting in the reactor: processor seconds per second
// of waiting (a wake for each change elsewhere on the machine counts too).
void BM_IdleWatchProcessorTime(benchmark::State& state) {
  std::size_t events = 0;
  double busy = 0.0, waited = 0.0;
  for (auto _ : state) {
    asio::io_context io;
    std::string why;
    auto watch = NeighbourEvents::open(io.get_executor(), why);
    if (!watch) {
      state.SkipWithError(why.c_str());
      return;
    }
    asio::co_spawn(io, wait_for_neighbours(*watch, events), asio::detached);
    asio::steady_timer stop(io, std::chrono::seconds(1));
    stop.async_wait([&](const asio::error_code&) { watch->cancel(); });
    const double cpu = process_cpu_seconds();
    const auto start = std::chrono::steady_clock::now();
    io.run();
    busy += process_cpu_seconds() - cpu;
    waited += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  state.counters["cpu_per_second"] = waited > 0 ? busy / waited : 0.0;
  state.counters["events"] = static_cast<double>(events);
}
BENCHMARK(BM_IdleWatchProcessorTime)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace selvaro

BENCHMARK_MAIN();

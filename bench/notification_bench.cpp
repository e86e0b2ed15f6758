// How long a desktop notification takes to fail when nobody can show it: no
// service on the bus, no bus at the address, a bus that never answers. Each
// should end within its limit. Needs dbus-daemon for the first case.
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "core/unique_fd.hpp"
#include "platform/notifications.hpp"
#include "support/dbus_session.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace selvaro {
namespace {

using namespace std::chrono_literals;

void post_to(benchmark::State& state, const std::string& address, std::chrono::milliseconds limit) {
  const testing::ScopedEnv session("DBUS_SESSION_BUS_ADDRESS", address);
  for (auto _ : state) {
    const bool posted = post_desktop_notification("Host Offline Warnung!", "Host a (b)", limit);
    if (posted) state.SkipWithError("a notification was shown");
  }
}

void BM_NotifyNoServiceOnTheBus(benchmark::State& state) {
  const testing::PrivateSessionBus bus;
  if (!bus.ok()) {
    state.SkipWithError("dbus-daemon did not start");
    for (auto _ : state) {
    }
    return;
  }
  post_to(state, bus.address(), 1000ms);
}

void BM_NotifyNoBusAtTheAddress(benchmark::State& state) {
  const testing::TempDir dir;
  post_to(state, "unix:path=" + (dir / "absent").string(), 1000ms);
}

void BM_NotifyBusNeverAnswers(benchmark::State& state) {
  // A socket that accepts connections but never speaks: the handshake hangs.
  const testing::TempDir dir;
  const std::string path = (dir / "mute").string();
  const UniqueFd mute(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  path.copy(addr.sun_path, sizeof addr.sun_path - 1);
  if (!mute || ::bind(mute.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(mute.get(), 64) != 0) {
    state.SkipWithError("no listening socket");
    for (auto _ : state) {
    }
    return;
  }
  post_to(state, "unix:path=" + path, 300ms);
}

BENCHMARK(BM_NotifyNoServiceOnTheBus)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NotifyNoBusAtTheAddress)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NotifyBusNeverAnswers)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace selvaro

BENCHMARK_MAIN();

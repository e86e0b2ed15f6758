#include "platform/dbus_pump.hpp"

#include <fcntl.h>
#include <poll.h>
#include <time.h>

#include <algorithm>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <cstdint>
#include <exception>

namespace selvaro::dbus {
namespace {

using Clock = std::chrono::steady_clock;

std::uint64_t usec_until(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
  return static_cast<std::uint64_t>(std::max<std::int64_t>(left.count(), 1));
}

// sd-bus gives its timeouts on CLOCK_MONOTONIC in microseconds.
std::uint64_t monotonic_usec() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000u +
         static_cast<std::uint64_t>(ts.tv_nsec) / 1000u;
}

}  // namespace

bool pump_until(sd_bus* bus, Clock::time_point deadline, const std::function<bool()>& done) {
  while (!done()) {
    const int processed = sd_bus_process(bus, nullptr);
    if (processed < 0) return false;
    if (processed > 0) continue;
    if (Clock::now() >= deadline) return false;
    if (sd_bus_wait(bus, usec_until(deadline)) < 0) return false;
  }
  return true;
}

asio::awaitable<PumpEnd> pump(sd_bus* bus, const std::function<bool(bool failed)>& done) {
  const auto executor = co_await asio::this_coro::executor;
  const int fd = sd_bus_get_fd(bus);
  const int own_fd = fd < 0 ? -1 : fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (own_fd < 0) co_return PumpEnd::NoDescriptor;
  asio::posix::stream_descriptor ready(executor, own_fd);
  asio::steady_timer timer(executor);
  using namespace asio::experimental::awaitable_operators;
  try {
    for (;;) {
      const int r = sd_bus_process(bus, nullptr);
      if (done(r < 0)) co_return PumpEnd::Done;
      if (r > 0) continue;
      const int events = sd_bus_get_events(bus);
      std::uint64_t deadline = UINT64_MAX;
      if (events < 0 || sd_bus_get_timeout(bus, &deadline) < 0) co_return PumpEnd::Failed;
      const auto kind = (events & POLLOUT) ? asio::posix::stream_descriptor::wait_write
                                           : asio::posix::stream_descriptor::wait_read;
      if (deadline == UINT64_MAX) {
        co_await ready.async_wait(kind, asio::use_awaitable);
      } else {
        const std::uint64_t now = monotonic_usec();
        timer.expires_after(std::chrono::microseconds(deadline > now ? deadline - now : 0));
        co_await (ready.async_wait(kind, asio::use_awaitable) ||
                  timer.async_wait(asio::use_awaitable));
      }
    }
  } catch (const std::exception&) {
  }
  co_return PumpEnd::Failed;
}

}  // namespace selvaro::dbus

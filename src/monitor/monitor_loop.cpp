#include "monitor/monitor_loop.hpp"

#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <utility>

#include "core/runtime.hpp"
#include "core/task_context.hpp"
#include "net/icmp.hpp"
#include "net/sockaddr.hpp"
#include "net/targets.hpp"
#include "net/tcp_probe.hpp"
#include "platform/notifications.hpp"

namespace selvaro {
namespace {

asio::awaitable<void> pause_for(std::chrono::milliseconds duration) {
  asio::steady_timer timer(co_await asio::this_coro::executor, duration);
  asio::error_code ignored;
  co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
}

// Checks every entry of the working copy in order, posting the alerts.
asio::awaitable<void> check_all(std::vector<MonitoredHost>& hosts, Runtime& runtime,
                                const MonitorSettings& settings) {
  for (auto& host : hosts) {
    const auto latency = co_await check_host(host.ip, runtime, settings);
    host.history.push(latency);
    if (latency) {
      host.is_online = true;
      // The cell shows whole milliseconds, rounded down; the history keeps the rest.
      host.latency_ms = static_cast<Millis>(
          std::chrono::duration_cast<std::chrono::milliseconds>(*latency).count());
      host.notified = false;
      continue;
    }
    host.is_online = false;
    host.latency_ms.reset();
    if (!host.notified) {
      // The outcome is of no interest: a missing service must not bring a
      // second alert for the same outage. The body is captured by reference
      // (this frame outlives the call): the blocking pool's entry point, as
      // GCC 12 compiles it, destroys the callable twice, which only a
      // trivially destructible one survives.
      const std::string body = offline_alert_body(host.name, host.ip);
      [[maybe_unused]] const bool posted =
          co_await runtime.run_blocking([&body, limit = settings.notify_limit] {
            return post_desktop_notification(kOfflineAlertSummary, body, limit);
          });
      host.notified = true;
    }
  }
}

}  // namespace

std::string offline_alert_body(std::string_view name, std::string_view ip) {
  std::string body = "Host ";
  body += name;
  body += " (";
  body += ip;
  body += ") ist nicht erreichbar!";
  return body;
}

asio::awaitable<std::optional<std::chrono::microseconds>> check_host(std::string ip,
                                                                     Runtime& runtime,
                                                                     MonitorSettings settings) {
  const auto parsed = parse_ip_strict(ip);
  if (!parsed) co_return std::nullopt;
  // A mapped address (::ffff:a.b.c.d) is the IPv4 host; only IPv4 reaches it.
  const asio::ip::address address = unmapped(*parsed);
  // The echo wait blocks its thread for up to the time limit; the pool
  // takes it so that no worker of the runtime stalls.
  const auto echo = co_await runtime.run_blocking(
      [a = address, t = settings.icmp_timeout_ms] { return ping_icmp_elapsed(a, t); });
  if (echo) co_return echo;
  co_return co_await tcp_connect_elapsed(address, settings.tcp_port, settings.tcp_timeout);
}

CycleOutcome::CycleOutcome(std::vector<MonitoredHost> checked) : checked_(std::move(checked)) {
  index_.reserve(checked_.size());
  for (std::size_t i = 0; i < checked_.size(); ++i) index_[checked_[i].id] = i;
}

void CycleOutcome::merge_into(std::vector<MonitoredHost>& current) const {
  for (auto& host : current) {
    const auto found = index_.find(host.id);
    if (found == index_.end()) continue;
    const auto& checked = checked_[found->second];
    host.is_online = checked.is_online;
    host.latency_ms = checked.latency_ms;
    host.notified = checked.notified;
    host.history = checked.history;
  }
}

bool start_monitor_loop(const RunGuard& guard, Shared<std::vector<MonitoredHost>> hosts,
                        TaskContext& ctx, MonitorSettings settings) {
  auto run = guard.start(ctx.handle());
  if (!run) return false;  // the living loop sees the flag at its next cycle
  ctx.spawn(run_monitor(std::move(*run), std::move(hosts), settings));
  return true;
}

asio::awaitable<void> run_monitor(RunGuard::Run run, Shared<std::vector<MonitoredHost>> hosts,
                                  MonitorSettings settings) {
  Runtime& runtime = run.context().runtime();
  for (;;) {
    if (!run.current() && !run.carry_on()) co_return;

    auto checked = hosts->copy();
    co_await check_all(checked, runtime, settings);
    // Indexed before the lock is taken, so that the lock covers one pass.
    const CycleOutcome outcome(std::move(checked));
    hosts->with([&](std::vector<MonitoredHost>& current) { outcome.merge_into(current); });
    run.context().request_repaint();
    co_await pause_for(settings.pause);
  }
}

}  // namespace selvaro

#include "monitor/monitor_loop.hpp"

#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <utility>

#include "core/runtime.hpp"
#include "core/task_context.hpp"
#include "net/icmp.hpp"
#include "net/targets.hpp"
#include "net/tcp_probe.hpp"
#include "platform/notifications.hpp"

namespace selvaro {
namespace {

// Marks the loop as ended however its frame goes (normal end, an exception,
// or a runtime shut-down dropping it), so that a later start is not refused.
class RunClaim {
 public:
  RunClaim(std::shared_ptr<std::atomic<std::uint64_t>> word, std::uint64_t id)
      : word_(std::move(word)), id_(id) {}
  RunClaim(const RunClaim&) = delete;
  RunClaim& operator=(const RunClaim&) = delete;
  ~RunClaim() { release(); }

  // Called with the running flag found cleared. False when the loop is to
  // end; true when a start came in meanwhile and found this loop still alive.
  bool carry_on(const std::atomic<bool>& is_monitoring) {
    if (!release()) return false;
    // A start that loaded the word before the release saw this loop alive and
    // spawned nothing; its flag store is then visible here.
    if (!is_monitoring.load()) return false;
    std::uint64_t expected = id_ + 1;
    if (!word_->compare_exchange_strong(expected, id_ + 2)) return false;  // a new loop took over
    id_ += 2;
    held_ = true;
    return true;
  }

 private:
  bool release() {
    if (!held_) return false;
    held_ = false;
    std::uint64_t expected = id_;
    return word_->compare_exchange_strong(expected, id_ + 1);
  }

  std::shared_ptr<std::atomic<std::uint64_t>> word_;
  std::uint64_t id_;
  bool held_ = true;
};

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
  const auto address = parse_ip_strict(ip);
  if (!address) co_return std::nullopt;
  // The echo wait blocks its thread for up to the time limit; the pool
  // takes it so that no worker of the runtime stalls.
  const auto echo = co_await runtime.run_blocking(
      [a = *address, t = settings.icmp_timeout_ms] { return ping_icmp_elapsed(a, t); });
  if (echo) co_return echo;
  co_return co_await tcp_connect_elapsed(*address, settings.tcp_port, settings.tcp_timeout);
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

bool start_monitor_loop(MonitorHandles handles, MonitorSettings settings) {
  handles.is_monitoring->store(true);
  auto& word = *handles.run_word;
  std::uint64_t seen = word.load();
  for (;;) {
    if (seen % 2 == 1) return false;  // the living loop sees the flag at its next cycle
    if (word.compare_exchange_weak(seen, seen + 1)) break;
  }
  auto& ctx = *handles.ctx;
  ctx.spawn(run_monitor(std::move(handles), seen + 1, settings));
  return true;
}

asio::awaitable<void> run_monitor(MonitorHandles handles, std::uint64_t run_id,
                                  MonitorSettings settings) {
  RunClaim claim(handles.run_word, run_id);
  Runtime& runtime = handles.ctx->runtime();
  for (;;) {
    if (!handles.is_monitoring->load() && !claim.carry_on(*handles.is_monitoring)) co_return;

    auto hosts = handles.hosts->copy();
    co_await check_all(hosts, runtime, settings);
    // Indexed before the lock is taken, so that the lock covers one pass.
    const CycleOutcome outcome(std::move(hosts));
    handles.hosts->with([&](std::vector<MonitoredHost>& current) { outcome.merge_into(current); });
    handles.ctx->request_repaint();
    co_await pause_for(settings.pause);
  }
}

}  // namespace selvaro

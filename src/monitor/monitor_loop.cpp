#include "monitor/monitor_loop.hpp"

#include <algorithm>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/concurrent_channel.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <map>
#include <unordered_map>
#include <utility>

#include "core/millis.hpp"
#include "core/runtime.hpp"
#include "core/task_context.hpp"
#include "monitor/certificate_notices.hpp"
#include "monitor/check_kinds.hpp"
#include "monitor/cycle_echoes.hpp"
#include "monitor/latency_band.hpp"
#include "monitor/loss_alert.hpp"
#include "monitor/monitor_journal.hpp"
#include "net/mac_address.hpp"
#include "net/neighbours.hpp"
#include "net/sockaddr.hpp"
#include "net/targets.hpp"
#include "platform/notifications.hpp"

namespace selvaro {
namespace {

asio::awaitable<void> pause_for(std::chrono::milliseconds duration) {
  asio::steady_timer timer(co_await asio::this_coro::executor, duration);
  asio::error_code ignored;
  co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
}

// A host that answered in this cycle, and since when an entry confirmed by
// the kernel names the device that answers.
struct AnsweredHost {
  std::size_t index;
  std::chrono::steady_clock::time_point since;
};

struct Notice {
  std::string summary;
  std::string body;
};

// What one cycle found beyond the states: the notices to post and the log's
// events, both in list order.
struct CycleFindings {
  std::vector<Notice> notices;
  std::vector<OutageEvent> events;
};

// Stores one host's result into the working copy.
void apply_result(MonitoredHost& host, const CheckResult& result, std::uint32_t retries,
                  std::int64_t now, CycleFindings& found) {
  const std::optional<std::chrono::microseconds>& latency = result.latency;
  if (auto notice = note_certificate(host, result.certificate, now))
    found.notices.push_back({std::string(notice->summary), std::move(notice->body)});
  host.reason = result.reason;
  host.history.push(latency);
  host.counts.record(now, latency.has_value());
  if (latency) {
    if (host.notified) {
      const std::int64_t start = host.down_since_ms.value_or(now);
      found.notices.push_back({std::string(kRecoverySummary),
                               recovery_body(host.name, alert_address(host), now - start)});
      found.events.push_back({OutageEvent::Kind::Up, host.id, {}, {}, now});
      if (auto* last = host.outages.last(); last && !last->end_ms && !last->end_unknown)
        last->end_ms = now;
    }
    host.is_online = true;
    // The cell shows whole milliseconds, rounded down; the history keeps the rest.
    host.latency_ms = static_cast<Millis>(
        std::chrono::duration_cast<std::chrono::milliseconds>(*latency).count());
    host.notified = false;
    host.failures = 0;
    host.down_since_ms.reset();
    return;
  }
  host.latency_ms.reset();
  host.last_failure = result.reason;
  ++host.failures;
  if (!host.down_since_ms) host.down_since_ms = now;
  // Below the retries a lost check leaves the state as it was.
  if (host.failures < retries) return;
  host.is_online = false;
  if (host.notified) return;
  found.notices.push_back({std::string(kOfflineAlertSummary),
                           offline_alert_body(host.name, alert_address(host), result.reason)});
  found.events.push_back(
      {OutageEvent::Kind::Down, host.id, host.name, host.ip, *host.down_since_ms});
  host.outages.push({*host.down_since_ms, std::nullopt, false});
  host.notified = true;
}

// Adds the cycle to the host's band, and the loss rule's notice where the
// cycle raises or clears it.
void apply_band(MonitoredHost& host, const CheckResult& result, const LossAlertRule& rule,
                std::int64_t now, CycleFindings& found) {
  host.band.push(band_point(result, now));
  if (!result.echoes) return;
  double loss = 0.0;
  switch (watch_loss(host.loss_watch, rule, host.band.get(), host.is_online, loss)) {
    case LossStep::Raise:
      found.notices.push_back(
          {loss_alert_summary(host.name), loss_alert_body(host.name, host.ip, loss, rule)});
      break;
    case LossStep::Clear:
      found.notices.push_back(
          {loss_recovery_summary(host.name), loss_recovery_body(host.name, host.ip, loss, rule)});
      break;
    case LossStep::None:
      break;
  }
}

// Posts the notices one after another. The outcome is of no interest: a
// missing service must not bring a second notice for the same outage.
asio::awaitable<void> post_notices(const std::vector<Notice>& notices, Runtime& runtime,
                                   std::chrono::milliseconds limit) {
  for (const Notice& notice : notices) {
    auto post = [&notice, limit] {
      return post_desktop_notification(notice.summary, notice.body, limit);
    };
    [[maybe_unused]] const bool posted = co_await runtime.run_blocking_ref(post);
  }
}

// The probes of one cycle, shared by its workers: whichever of them is last
// keeps it alive, also through a shut-down that drops the cycle first.
struct ProbeWork {
  ProbeWork(const asio::any_io_executor& executor, std::size_t workers) : done(executor, workers) {}
  std::vector<std::pair<std::string, CheckSpec>> targets;
  std::vector<CheckResult> results;
  // The echoes the cycle's round found for each target; null: none sent.
  std::vector<std::optional<EchoSeries>> echoes;
  std::atomic<std::size_t> next{0};
  asio::experimental::concurrent_channel<void(asio::error_code, bool)> done;
};

asio::awaitable<void> probe_worker(std::shared_ptr<ProbeWork> work, Runtime& runtime,
                                   MonitorSettings settings) {
  for (;;) {
    const std::size_t i = work->next.fetch_add(1);
    if (i >= work->targets.size()) break;
    const auto& [ip, check] = work->targets[i];
    work->results[i] =
        co_await run_check_after_echoes(ip, check, work->echoes[i], runtime, settings);
  }
  work->done.try_send(asio::error_code{}, true);
}

}  // namespace

std::string offline_alert_body(std::string_view name, std::string_view ip,
                               const CheckReason& reason) {
  std::string body = "Host ";
  body += name;
  body += " (";
  body += ip;
  body += ") ist nicht erreichbar!";
  if (const std::string why = reason_text(reason); !why.empty()) {
    body += " (";
    body += why;
    body += ")";
  }
  return body;
}

std::string recovery_body(std::string_view name, std::string_view ip, std::int64_t outage_ms) {
  std::string body = "Host ";
  body += name;
  body += " (";
  body += ip;
  body += ") ist nach " + duration_text(outage_ms) + " wieder erreichbar";
  return body;
}

asio::awaitable<std::vector<CheckResult>> check_all_hosts(const std::vector<MonitoredHost>& hosts,
                                                          Runtime& runtime,
                                                          MonitorSettings settings) {
  // One probe per address and check: a host listed twice is not probed twice at a time.
  std::map<std::pair<std::string, CheckSpec>, std::size_t> probe_of;
  std::vector<std::size_t> index(hosts.size());
  std::vector<std::pair<std::string, CheckSpec>> targets;
  for (std::size_t i = 0; i < hosts.size(); ++i) {
    auto key = std::make_pair(hosts[i].ip, hosts[i].check);
    const auto [it, added] = probe_of.try_emplace(key, targets.size());
    if (added) targets.push_back(std::move(key));
    index[i] = it->second;
  }
  std::vector<CheckResult> results(hosts.size());
  if (targets.empty()) co_return results;

  const auto executor = co_await asio::this_coro::executor;
  const std::size_t workers = std::clamp<std::size_t>(settings.probes_at_once, 1, targets.size());
  auto work = std::make_shared<ProbeWork>(executor, workers);
  work->targets = std::move(targets);
  work->results.resize(work->targets.size());
  // All echoes first, together: the checks that need more go on from there.
  work->echoes = co_await cycle_echoes(work->targets, runtime, settings);
  for (std::size_t w = 0; w < workers; ++w)
    asio::co_spawn(executor, probe_worker(work, runtime, settings), asio::detached);
  for (std::size_t w = 0; w < workers; ++w) co_await work->done.async_receive(asio::use_awaitable);
  for (std::size_t i = 0; i < hosts.size(); ++i) results[i] = work->results[index[i]];
  co_return results;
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
    host.failures = checked.failures;
    host.down_since_ms = checked.down_since_ms;
    host.counts = checked.counts;
    host.outages = checked.outages;
    host.reason = checked.reason;
    host.last_failure = checked.last_failure;
    host.certificate = checked.certificate;
    host.cert_notified = checked.cert_notified;
    host.band = checked.band;
    host.loss_watch = checked.loss_watch;
    // The cycle learns only addresses the kernel confirmed: one fills a gap
    // or replaces the address of a device that no longer holds the host's.
    if (is_device_mac(checked.mac) && checked.mac != host.mac) {
      if (is_device_mac(host.mac)) host.replaced_mac = host.mac;
      host.mac = checked.mac;
    }
  }
}

bool start_monitor_loop(const RunGuard& guard, Shared<std::vector<MonitoredHost>> hosts,
                        TaskContext& ctx, MonitorSettings settings, MonitorLinks links) {
  auto run = guard.start(ctx.handle());
  if (!run) return false;  // the living loop sees the flag at its next cycle
  ctx.spawn(run_monitor(std::move(*run), std::move(hosts), std::move(settings), std::move(links)));
  return true;
}

// GCC 12 with the sanitizers inlines the coroutine frame's allocation here
// but not its release, and then reports the pair as mismatched; both are
// Asio's own frame allocator.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
asio::awaitable<void> run_monitor(RunGuard::Run run, Shared<std::vector<MonitoredHost>> hosts,
                                  MonitorSettings settings, MonitorLinks links) {
  Runtime& runtime = run.context().runtime();
  MonitorJournal* const journal = links.journal.get();
  auto figures_due = std::chrono::steady_clock::now() + settings.figures_every;
  // For the hardware addresses of the hosts (for waking them).
  InterfaceTable interfaces;
  NeighbourLookup neighbours;
  // The hosts (by identity) that answered in the last cycle, and when it began.
  std::unordered_map<std::uint64_t, std::chrono::steady_clock::time_point> answered_before;
  for (;;) {
    if (!run.current() && !run.carry_on()) break;

    const auto cycle_start = std::chrono::steady_clock::now();
    auto checked = hosts->copy();
    const auto results = co_await check_all_hosts(checked, runtime, settings);
    const std::uint32_t retries =
        std::max<std::uint32_t>(links.retries ? links.retries->load() : 1, 1);
    const std::int64_t now = unix_time_ms();
    const LossAlertRule loss_rule =
        bounded_rule(links.loss_rule ? links.loss_rule->copy() : LossAlertRule{});
    CycleFindings found;
    bool notices_told = false;  // a certificate notice the list's file keeps
    for (std::size_t i = 0; i < checked.size(); ++i) {
      // A check that could not be made for want of a descriptor is no lost
      // check: the host keeps its state until the next cycle.
      if (results[i].no_check()) continue;
      const CertificateNotice told = checked[i].cert_notified;
      apply_result(checked[i], results[i], retries, now, found);
      notices_told = notices_told || checked[i].cert_notified != told;
      apply_band(checked[i], results[i], loss_rule, now, found);
    }
    // An on-link host that answered has a neighbour entry: it is read, no
    // packet is sent. Only an entry the kernel confirmed since the host's
    // last answer (the last cycle's, or this check's on a first answer)
    // names the device that answers now; a stale one may name the device
    // that had the address last week.
    std::vector<AnsweredHost> answered;
    std::unordered_map<std::uint64_t, std::chrono::steady_clock::time_point> answered_now;
    for (std::size_t i = 0; i < checked.size(); ++i) {
      if (!results[i].latency) continue;
      const auto before = answered_before.find(checked[i].id);
      answered.push_back({i, before != answered_before.end() ? before->second : cycle_start});
      answered_now.emplace(checked[i].id, cycle_start);
    }
    answered_before = std::move(answered_now);
    if (!answered.empty()) {
      const bool learned = co_await runtime.run_blocking(
          [list = &checked, which = &answered, table = &interfaces, lookup = &neighbours] {
            bool any = false;
            for (const AnsweredHost& a : *which) {
              MonitoredHost& host = (*list)[a.index];
              const auto address = parse_ip_strict(host.ip);
              if (!address) continue;
              std::string mac = confirmed_hardware_address(
                  unmapped(*address), *table, *lookup, std::chrono::steady_clock::now() - a.since);
              if (!is_device_mac(mac) || mac == host.mac) continue;
              host.mac = std::move(mac);
              any = true;
            }
            return any;
          });
      if (learned && links.addresses_learned) links.addresses_learned->store(true);
    }
    co_await post_notices(found.notices, runtime, settings.notify_limit);
    // Flushed to disk on the pool; an empty batch still writes what the
    // start left waiting. Captured by reference: see post_notices.
    if (journal)
      co_await runtime.run_blocking([journal, &found] { journal->append(found.events); });
    const bool figures = journal && std::chrono::steady_clock::now() >= figures_due;
    // Indexed before the lock is taken, so that the lock covers one pass.
    const CycleOutcome outcome(std::move(checked));
    hosts->with([&](std::vector<MonitoredHost>& current) { outcome.merge_into(current); });
    // After the merge: the save that follows finds the notice in the list.
    if (notices_told && links.addresses_learned) links.addresses_learned->store(true);
    run.context().request_repaint();
    if (figures) {
      const auto kept = hosts->copy();
      co_await runtime.run_blocking([journal, &kept] { journal->save_figures(kept); });
      figures_due = std::chrono::steady_clock::now() + settings.figures_every;
    }
    co_await pause_for(settings.pause);
  }
  // The loop's end: what it counted is kept.
  if (journal) {
    const auto kept = hosts->copy();
    co_await runtime.run_blocking([journal, &kept] { journal->save_figures(kept); });
  }
}
#pragma GCC diagnostic pop

}  // namespace selvaro

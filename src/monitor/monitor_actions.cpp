#include "monitor/monitor_actions.hpp"

#include <algorithm>
#include <asio/awaitable.hpp>
#include <atomic>
#include <chrono>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "core/millis.hpp"
#include "core/task_context.hpp"
#include "core/utf8.hpp"
#include "monitor/check_kinds.hpp"
#include "monitor/loss_rule_actions.hpp"
#include "monitor/monitor_state.hpp"
#include "monitor/wake_host.hpp"
#include "net/mac_address.hpp"
#include "net/neighbours.hpp"
#include "net/sockaddr.hpp"
#include "net/targets.hpp"

namespace selvaro {
namespace {

// A host just added takes an on-link host's address only from an entry the
// kernel confirmed this recently (its base reachable time): a stale entry
// may name the device that had the address last week. The loop learns or
// replaces it once the host answers.
constexpr std::chrono::seconds kAddedHostConfirmation{30};

// Looks up the hardware address of the host added as `id` on the blocking
// pool: the interface list and the neighbour entry are netlink answers (up
// to a second each), which the window must not wait for. Sets it unless the
// host is gone or has a device's address by then (the loop was quicker),
// marks the list for saving when the text changed, and asks for a frame
// once the lookup is done.
asio::awaitable<void> look_up_added_host(Shared<std::vector<MonitoredHost>> hosts, std::uint64_t id,
                                         asio::ip::address address,
                                         std::shared_ptr<std::atomic<bool>> learned,
                                         std::shared_ptr<TaskContext> ctx) {
  auto look_up = [&address] {
    InterfaceTable interfaces;
    NeighbourLookup neighbours;
    return confirmed_hardware_address(address, interfaces, neighbours, kAddedHostConfirmation);
  };
  const std::string mac = co_await ctx->runtime().run_blocking_ref(look_up);
  const bool changed = hosts->with([&](std::vector<MonitoredHost>& list) {
    for (MonitoredHost& host : list) {
      if (host.id != id) continue;
      if (is_device_mac(host.mac) || host.mac == mac) return false;
      host.mac = mac;
      return true;
    }
    return false;
  });
  if (changed) learned->store(true);
  ctx->request_repaint();
}

// Sends the packet on the blocking pool (an interface list read and a
// datagram, which the window must not wait for) and leaves the outcome for
// the next frame.
asio::awaitable<void> send_wake_packet(Shared<std::optional<WakeNotice>> sent, WatchTarget host,
                                       std::shared_ptr<TaskContext> ctx) {
  auto send = [&host] { return wake_host(host.name, host.ip, host.mac); };
  WakeNotice notice = co_await ctx->runtime().run_blocking_ref(send);
  sent->set(std::move(notice));
  ctx->request_repaint();
}

}  // namespace

bool add_monitored_host(MonitorState& state, TaskContext& ctx) {
  const std::optional<CheckSpec> check = check_spec_of(state.check);
  if (!check) return false;
  // A kind whose fields name the host (a URL) gives the address itself, or
  // refuses fields it cannot use.
  const CheckKind* kind = find_check_kind(check->kind);
  std::optional<std::string> named;
  if (kind && kind->address) {
    named = kind->address(*check);
    if (!named) return false;
  }
  const std::string& typed = named ? *named : state.ip;
  const std::string_view trimmed = trim_unicode(typed);
  if (trimmed.empty()) return false;
  // Blanks around an address are a slip of the keyboard; any other text is
  // kept as typed (it is shown offline and alerted once).
  const auto address = parse_ip_strict(trimmed);
  const std::string ip = address ? std::string(trimmed) : typed;
  MonitoredHost host;
  host.name = trim_unicode(state.name).empty() ? ip : state.name;
  host.ip = ip;
  // An address's hardware address follows from a task (it reads the
  // system's interface list and, for an on-link host the kernel knows, its
  // neighbour entry; no packet); until then it is unknown.
  host.mac = address ? kNoMacAddress : "N/A";
  host.id = state.next_host_id++;
  host.check = *check;
  const std::uint64_t id = host.id;
  state.hosts->with([&](std::vector<MonitoredHost>& hosts) { hosts.push_back(std::move(host)); });
  if (address) {
    // A mapped address (::ffff:a.b.c.d) names the IPv4 host the loop probes.
    ctx.spawn(look_up_added_host(state.hosts, id, unmapped(*address), state.addresses_learned,
                                 ctx.handle()));
  }
  state.name.clear();
  state.ip.clear();
  // The kind stays chosen for the next host; its fields start afresh.
  state.check = CheckInput{state.check.kind};
  save_watch_list(state, ctx);
  return true;
}

void add_watched_host(MonitorState& state, WatchTarget host, TaskContext& ctx) {
  MonitoredHost entry;
  static_cast<WatchTarget&>(entry) = std::move(host);
  entry.id = state.next_host_id++;
  state.hosts->with([&](std::vector<MonitoredHost>& hosts) { hosts.push_back(std::move(entry)); });
  save_watch_list(state, ctx);
}

bool is_watched(const MonitorState& state, std::string_view ip) {
  return state.hosts->with([&](const std::vector<MonitoredHost>& hosts) {
    return std::any_of(hosts.begin(), hosts.end(),
                       [&](const MonitoredHost& h) { return h.ip == ip; });
  });
}

void load_watch_list(MonitorState& state) {
  auto stored_hosts = state.watchlist_saver.load();
  state.retries->store(state.watchlist_saver.retries());
  load_loss_rule(state);
  state.journal->load(unix_time_ms());
  // Kept identities stay, so that the figures and outages find their host;
  // a list without them (or with one twice) gets new ones. A new identity is
  // one never given before: past the one the list kept and past any the
  // journal still holds of hosts deleted since (a list written before it
  // kept the next one).
  std::unordered_set<std::uint64_t> taken;
  state.next_host_id = std::max(
      {state.next_host_id, state.watchlist_saver.next_id(), state.journal->highest_host() + 1});
  for (const auto& stored : stored_hosts)
    state.next_host_id = std::max(state.next_host_id, stored.id + 1);
  std::unordered_map<std::uint64_t, std::size_t> index;
  std::vector<MonitoredHost> hosts;
  for (auto& stored : stored_hosts) {
    const std::uint64_t id =
        stored.id != 0 && taken.insert(stored.id).second ? stored.id : state.next_host_id++;
    MonitoredHost host;
    static_cast<WatchTarget&>(host) = std::move(stored);
    host.id = id;
    if (auto kept = state.journal->figures(host.id)) {
      host.counts = kept->counts;
      host.history = kept->history;
      host.band.set(kept->band);
    }
    index[host.id] = hosts.size();
    hosts.push_back(std::move(host));
  }
  for (const auto& outage : state.journal->outages()) {
    if (const auto it = index.find(outage.host); it != index.end())
      hosts[it->second].outages.push(outage.span);
  }
  state.hosts->set(std::move(hosts));
}

void save_monitor_on_exit(MonitorState& state) {
  const auto list = state.hosts->copy();
  const bool counted = std::any_of(list.begin(), list.end(),
                                   [](const MonitoredHost& h) { return h.counts.checked > 0; });
  if (counted) state.journal->save_figures(list);
  state.watchlist_saver.flush();
}

std::string monitor_problem(const MonitorState& state) {
  std::string problem = state.watchlist_saver.problem();
  for (const std::string& more : {state.journal->problem(), state.loss_rule_store->problem()}) {
    if (!problem.empty() && !more.empty()) problem += " ";
    problem += more;
  }
  return problem;
}

void set_retries(MonitorState& state, TaskContext& ctx, int retries) {
  const auto value = static_cast<std::uint32_t>(std::clamp(retries, 1, 100));
  if (state.retries->exchange(value) != value) save_watch_list(state, ctx);
}

void save_watch_list(MonitorState& state, TaskContext& ctx) {
  // Copied under the lock, written after it: the loop must not wait for a disk.
  auto stored = state.hosts->with([](const std::vector<MonitoredHost>& hosts) {
    std::vector<WatchTarget> out;
    out.reserve(hosts.size());
    for (const auto& h : hosts) out.push_back(h.target());
    return out;
  });
  state.watchlist_saver.save(std::move(stored), ctx, state.retries->load(), state.next_host_id);
}

bool start_monitoring(MonitorState& state, TaskContext& ctx, MonitorSettings settings) {
  return start_monitor_loop(
      state.loop, state.hosts, ctx, std::move(settings),
      MonitorLinks{state.retries, state.journal, state.addresses_learned, state.loss_rule});
}

void save_learned_addresses(MonitorState& state, TaskContext& ctx) {
  if (state.addresses_learned->exchange(false)) save_watch_list(state, ctx);
}

void wake_watched_host(MonitorState& state, WatchTarget host, TaskContext& ctx) {
  ctx.spawn(send_wake_packet(state.wake_sent, std::move(host), ctx.handle()));
}

void take_wake_notice(MonitorState& state) {
  auto arrived = state.wake_sent->with(
      [](std::optional<WakeNotice>& sent) { return std::exchange(sent, std::nullopt); });
  if (arrived) state.wake_notice = std::move(arrived);
}

void stop_monitoring(MonitorState& state) {
  state.loop.cancel();
}

}  // namespace selvaro

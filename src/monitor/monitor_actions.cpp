#include "monitor/monitor_actions.hpp"

#include <algorithm>
#include <utility>

#include "core/task_context.hpp"
#include "core/utf8.hpp"
#include "monitor/monitor_state.hpp"
#include "net/mac_address.hpp"
#include "net/sockaddr.hpp"
#include "net/targets.hpp"

namespace selvaro {

bool add_monitored_host(MonitorState& state, TaskContext& ctx) {
  const std::string_view trimmed = trim_unicode(state.ip);
  if (trimmed.empty()) return false;
  // Blanks around an address are a slip of the keyboard; any other text is
  // kept as typed (it is shown offline and alerted once).
  const auto address = parse_ip_strict(trimmed);
  const std::string ip = address ? std::string(trimmed) : state.ip;
  MonitoredHost host;
  host.name = trim_unicode(state.name).empty() ? ip : state.name;
  host.ip = ip;
  // Looked up before the lock: it reads the system's interface list.
  // A mapped address (::ffff:a.b.c.d) names the IPv4 host the loop probes.
  host.mac = address ? get_mac_address(unmapped(*address)) : "N/A";
  host.id = state.next_host_id++;
  state.hosts->with([&](std::vector<MonitoredHost>& hosts) { hosts.push_back(std::move(host)); });
  state.name.clear();
  state.ip.clear();
  save_watch_list(state, ctx);
  return true;
}

void add_watched_host(MonitorState& state, WatchedHost host, TaskContext& ctx) {
  MonitoredHost entry;
  entry.name = std::move(host.name);
  entry.ip = std::move(host.ip);
  entry.mac = std::move(host.mac);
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
  std::vector<MonitoredHost> hosts;
  for (auto& stored : state.watchlist_saver.load()) {
    MonitoredHost host;
    host.name = std::move(stored.name);
    host.ip = std::move(stored.ip);
    host.mac = std::move(stored.mac);
    host.id = state.next_host_id++;
    hosts.push_back(std::move(host));
  }
  state.hosts->set(std::move(hosts));
}

void save_watch_list(MonitorState& state, TaskContext& ctx) {
  // Copied under the lock, written after it: the loop must not wait for a disk.
  auto stored = state.hosts->with([](const std::vector<MonitoredHost>& hosts) {
    std::vector<WatchedHost> out;
    out.reserve(hosts.size());
    for (const auto& h : hosts) out.push_back({h.name, h.ip, h.mac});
    return out;
  });
  state.watchlist_saver.save(std::move(stored), ctx);
}

bool start_monitoring(MonitorState& state, TaskContext& ctx, MonitorSettings settings) {
  return start_monitor_loop(state.loop, state.hosts, ctx, settings);
}

void stop_monitoring(MonitorState& state) {
  state.loop.cancel();
}

}  // namespace selvaro

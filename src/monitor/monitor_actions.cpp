#include "monitor/monitor_actions.hpp"

#include "app/gui_app.hpp"
#include "app/gui_context.hpp"
#include "monitor/host_address.hpp"
#include "platform/utf8.hpp"
#include "scanner/mac_address.hpp"

namespace selvaro {

bool add_monitored_host(GuiApp& app) {
  if (trim_unicode(app.monitor_ip).empty()) return false;
  MonitoredHost host;
  host.name = trim_unicode(app.monitor_name).empty() ? app.monitor_ip : app.monitor_name;
  host.ip = app.monitor_ip;
  // Looked up before the lock: it reads the system's interface list.
  const auto address = parse_host_address(app.monitor_ip);
  host.mac = address ? get_mac_address(*address) : "N/A";
  host.id = app.next_host_id++;
  app.monitored_hosts->with(
      [&](std::vector<MonitoredHost>& hosts) { hosts.push_back(std::move(host)); });
  app.monitor_name.clear();
  app.monitor_ip.clear();
  save_watch_list(app);
  return true;
}

void load_watch_list(GuiApp& app) {
  std::vector<MonitoredHost> hosts;
  for (auto& stored : app.watchlist_store.load()) {
    MonitoredHost host;
    host.name = std::move(stored.name);
    host.ip = std::move(stored.ip);
    host.mac = std::move(stored.mac);
    host.id = app.next_host_id++;
    hosts.push_back(std::move(host));
  }
  app.monitored_hosts->set(std::move(hosts));
}

void save_watch_list(GuiApp& app) {
  // Copied under the lock, written after it: the loop must not wait for a disk.
  const auto stored = app.monitored_hosts->with([](const std::vector<MonitoredHost>& hosts) {
    std::vector<WatchedHost> out;
    out.reserve(hosts.size());
    for (const auto& h : hosts) out.push_back({h.name, h.ip, h.mac});
    return out;
  });
  app.watchlist_store.save(stored);
}

bool start_monitoring(GuiApp& app, GuiContext& ctx, MonitorSettings settings) {
  return start_monitor_loop(
      {app.is_monitoring, app.monitored_hosts, ctx.handle(), app.monitor_run_id}, settings);
}

void stop_monitoring(GuiApp& app) {
  app.is_monitoring->store(false);
}

}  // namespace selvaro

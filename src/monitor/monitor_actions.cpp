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
  return true;
}

bool start_monitoring(GuiApp& app, GuiContext& ctx, MonitorSettings settings) {
  return start_monitor_loop(
      {app.is_monitoring, app.monitored_hosts, ctx.handle(), app.monitor_run_id}, settings);
}

void stop_monitoring(GuiApp& app) {
  app.is_monitoring->store(false);
}

}  // namespace selvaro

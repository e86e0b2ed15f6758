#include "app/tabs.hpp"

#include <utility>

#include "app/gui_app.hpp"
#include "devices/devices_tab.hpp"
#include "downloader/downloader_tab.hpp"
#include "monitor/monitor_tab.hpp"
#include "scanner/scanner_tab.hpp"
#include "system/system_tab.hpp"

namespace selvaro {

std::vector<Tab> make_tabs(AppLinks& links, AppEnvironment env) {
  // One line per tab, in the order of the tab bar.
  std::vector<Tab> tabs;
  tabs.push_back(make_scanner_tab(links, std::move(env.scan_history_folder),
                                  std::move(env.scanner_settings_file)));
  tabs.push_back(
      make_monitor_tab(links, std::move(env.watchlist_file), std::move(env.monitor_state_folder)));
  tabs.push_back(make_system_tab(links, std::move(env.system)));
  tabs.push_back(make_downloader_tab(links, std::move(env.download_dir)));
  tabs.push_back(
      make_devices_tab(links, std::move(env.devices_file), std::move(env.device_watch_file)));
  return tabs;
}

}  // namespace selvaro

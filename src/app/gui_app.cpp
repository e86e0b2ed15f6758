#include "app/gui_app.hpp"

#include <memory>
#include <utility>

#include "monitor/monitor_actions.hpp"
#include "platform/user_dirs.hpp"
#include "scanner/scan_history_store.hpp"

namespace selvaro {

AppEnvironment AppEnvironment::from_system() {
  AppEnvironment env;
  env.download_dir = xdg_download_dir_from_env();
  env.watchlist_file = watchlist_path_from_env();
  env.scan_history_folder = scan_history_folder_from_env();
  env.monitor_state_folder = monitor_state_folder_from_env();
  return env;
}

GuiApp::GuiApp() : GuiApp(AppEnvironment::from_system()) {}

GuiApp::GuiApp(AppEnvironment env)
    : monitor(std::move(env.watchlist_file), std::move(env.monitor_state_folder)),
      system(std::move(env.system)) {
  if (env.download_dir) set_download_folder(downloader, std::move(*env.download_dir));
  load_watch_list(monitor);
  if (env.scan_history_folder)
    scanner.history = std::make_shared<ScanHistoryStore>(std::move(*env.scan_history_folder));
}

}  // namespace selvaro

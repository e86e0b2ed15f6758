#include "app/gui_app.hpp"

#include "core/utf8.hpp"
#include "monitor/monitor_actions.hpp"
#include "platform/user_dirs.hpp"

namespace selvaro {

AppEnvironment AppEnvironment::from_system() {
  AppEnvironment env;
  env.folder = xdg_download_dir_from_env();
  env.watchlist_file = watchlist_path_from_env();
  return env;
}

GuiApp::GuiApp() : GuiApp(AppEnvironment::from_system()) {}

GuiApp::GuiApp(AppEnvironment env)
    : MonitorState(std::move(env.watchlist_file)), SystemState(std::move(env.system)) {
  if (env.folder) download_dir = sanitize_utf8(*env.folder);
  load_watch_list(*this);
}

}  // namespace selvaro

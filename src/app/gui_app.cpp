#include "app/gui_app.hpp"

#include "monitor/monitor_actions.hpp"
#include "platform/user_dirs.hpp"
#include "platform/utf8.hpp"

namespace selvaro {

AppEnvironment AppEnvironment::from_system() {
  AppEnvironment env;
  env.download_dir = xdg_download_dir_from_env();
  env.watchlist_file = watchlist_path_from_env();
  return env;
}

GuiApp::GuiApp() : GuiApp(AppEnvironment::from_system()) {}

GuiApp::GuiApp(AppEnvironment env)
    : watchlist_store(std::move(env.watchlist_file)), system_source(std::move(env.system)) {
  SystemSnapshot snapshot;
  snapshot.refresh(system_source);
  system_info = make_shared_value(std::move(snapshot));
  download_dir = env.download_dir ? sanitize_utf8(*env.download_dir) : std::string(".");
  load_watch_list(*this);
}

}  // namespace selvaro

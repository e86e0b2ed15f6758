#include "app/gui_app.hpp"
#include "devices/device_keeper.hpp"
#include "devices/devices_store.hpp"

#include <utility>

#include "app/tabs.hpp"
#include "monitor/monitor_journal.hpp"
#include "monitor/watchlist_store.hpp"
#include "platform/user_dirs.hpp"
#include "scanner/scan_history_store.hpp"
#include "scanner/scanner_settings_store.hpp"

namespace selvaro {

AppEnvironment AppEnvironment::from_system() {
  AppEnvironment env;
  env.download_dir = xdg_download_dir_from_env();
  env.watchlist_file = watchlist_path_from_env();
  env.scan_history_folder = scan_history_folder_from_env();
  env.scanner_settings_file = scanner_settings_path_from_env();
  env.monitor_state_folder = monitor_state_folder_from_env();
  env.devices_file = devices_path_from_env();
  env.device_watch_file = watch_settings_path_from_env();
  return env;
}

GuiApp::GuiApp() : GuiApp(AppEnvironment::from_system()) {}

GuiApp::GuiApp(AppEnvironment env) : tabs_(make_tabs(links_, std::move(env))) {}

std::vector<std::string> GuiApp::tab_labels() const {
  std::vector<std::string> labels;
  labels.reserve(tabs_.size());
  for (const Tab& tab : tabs_) labels.push_back(tab.label);
  return labels;
}

std::vector<std::string> GuiApp::font_texts() const {
  std::vector<std::string> texts = tab_labels();
  for (const Tab& tab : tabs_)
    texts.insert(texts.end(), tab.drawn_texts.begin(), tab.drawn_texts.end());
  return texts;
}

void GuiApp::close() {
  for (Tab& tab : tabs_) {
    if (tab.at_close) std::exchange(tab.at_close, nullptr)();
  }
}

bool GuiApp::select_tab(std::string_view id) {
  for (std::size_t i = 0; i < tabs_.size(); ++i) {
    if (tabs_[i].id == id) {
      active_tab = i;
      return true;
    }
  }
  return false;
}

}  // namespace selvaro

// The application object: the tabs with their states, and the frame that
// draws them.
#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/system_info.hpp"
#include "ui/app_links.hpp"
#include "ui/tab.hpp"

namespace selvaro {

class GuiContext;

// Where the construction looks for outside facts; tests supply fixtures.
struct AppEnvironment {
  SystemSource system;
  std::optional<std::string> download_dir;  // raw path bytes, null when none is configured
  // Where the watch list is kept between runs; null keeps it in memory only.
  std::optional<std::filesystem::path> watchlist_file;
  // Where each target's last scan is kept for the next comparison; null
  // compares nothing.
  std::optional<std::filesystem::path> scan_history_folder;
  // Where the scanner tab's options are kept; null keeps them for this run.
  std::optional<std::filesystem::path> scanner_settings_file;
  // Where the monitor keeps its outage log and figures.
  std::optional<std::filesystem::path> monitor_state_folder;
  // Where the device list and the watch's settings are kept; null keeps
  // them for this run.
  std::optional<std::filesystem::path> devices_file;
  std::optional<std::filesystem::path> device_watch_file;

  static AppEnvironment from_system();
};

// The tabs of app/tabs.cpp, each owning its feature's state, and which one is
// shown. The tabs keep references to the links: the object stays in place.
class GuiApp {
 public:
  GuiApp();  // the program's construction: reads the real system
  explicit GuiApp(AppEnvironment env);
  GuiApp(const GuiApp&) = delete;
  GuiApp& operator=(const GuiApp&) = delete;

  // Draws the whole window; once per frame on the GUI thread.
  void update(GuiContext& ctx);

  // The colour the window is cleared to: RGB 9/255, alpha 180/255.
  static constexpr std::array<float, 4> clear_color() {
    return {9.0f / 255.0f, 9.0f / 255.0f, 9.0f / 255.0f, 180.0f / 255.0f};
  }

  // Lets every tab keep what it must before the window goes; once, at the end.
  void close();

  const std::vector<Tab>& tabs() const { return tabs_; }
  // The labels of the tab bar.
  std::vector<std::string> tab_labels() const;
  // The texts whose emoji the fonts must hold beside the panels' own: the
  // labels and what the tabs draw from data (Tab::drawn_texts).
  std::vector<std::string> font_texts() const;
  // The id of the tab shown.
  const std::string& active_tab_id() const { return tabs_.at(active_tab).id; }
  // Shows the tab with this id; false, and nothing changes, without one.
  bool select_tab(std::string_view id);

  // The state of the tab that keeps a T, e.g. state<MonitorState>().
  template <class T>
  T& state() const {
    for (const Tab& tab : tabs_) {
      if (T* found = state_of<T>(tab)) return *found;
    }
    throw std::logic_error("no tab keeps this state");
  }

  std::size_t active_tab = 0;  // index into tabs(), the first tab at start

 private:
  AppLinks links_;  // before the tabs, which keep a reference
  std::vector<Tab> tabs_;
};

}  // namespace selvaro

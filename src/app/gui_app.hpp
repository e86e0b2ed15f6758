// The application object: the four tabs' states, and the frame that draws them.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "downloader/downloader_state.hpp"
#include "monitor/monitor_state.hpp"
#include "scanner/scanner_state.hpp"
#include "system/system_state.hpp"

namespace selvaro {

class GuiContext;

enum class AppTab : std::uint8_t { Scanner, Monitor, System, Downloader };

// Where the construction looks for outside facts; tests supply fixtures.
struct AppEnvironment {
  SystemSource system;
  std::optional<std::string> download_dir;  // raw path bytes, nothing when none is configured
  // Where the watch list is kept between runs; nothing keeps it in memory only.
  std::optional<std::filesystem::path> watchlist_file;
  // Where each target's last scan is kept for the next comparison; nothing
  // compares nothing.
  std::optional<std::filesystem::path> scan_history_folder;
  // Where the monitor keeps its outage log and figures.
  std::optional<std::filesystem::path> monitor_state_folder;

  static AppEnvironment from_system();
};

// The four tabs' states, each seen by its own feature's code only.
class GuiApp {
 public:
  GuiApp();  // the program's construction: reads the real system
  explicit GuiApp(AppEnvironment env);

  // Draws the whole window; once per frame on the GUI thread.
  void update(GuiContext& ctx);

  // The colour the window is cleared to: RGB 9/255, alpha 180/255.
  static constexpr std::array<float, 4> clear_color() {
    return {9.0f / 255.0f, 9.0f / 255.0f, 9.0f / 255.0f, 180.0f / 255.0f};
  }

  ScannerState scanner;
  MonitorState monitor;
  SystemState system;
  DownloaderState downloader;
  AppTab active_tab = AppTab::Scanner;
};

}  // namespace selvaro

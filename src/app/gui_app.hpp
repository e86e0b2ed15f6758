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

  static AppEnvironment from_system();
};

// Each tab's fields stay reachable by their own names (app.scanner.target,
// app.monitor.hosts, …); each feature's code sees only its own state.
class GuiApp : public ScannerState,
               public MonitorState,
               public SystemState,
               public DownloaderState {
 public:
  GuiApp();  // the program's construction: reads the real system
  explicit GuiApp(AppEnvironment env);

  // Draws the whole window; once per frame on the GUI thread.
  void update(GuiContext& ctx);

  // The colour the window is cleared to: RGB 9/255, alpha 180/255.
  static constexpr std::array<float, 4> clear_color() {
    return {9.0f / 255.0f, 9.0f / 255.0f, 9.0f / 255.0f, 180.0f / 255.0f};
  }

  AppTab active_tab = AppTab::Scanner;
};

}  // namespace selvaro

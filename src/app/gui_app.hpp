// The application object: every tab's state.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/records.hpp"
#include "app/shared.hpp"
#include "downloader/transfer_rate.hpp"
#include "monitor/watchlist_store.hpp"
#include "platform/system_info.hpp"
#include "scanner/result_order.hpp"
#include "scanner/scan_progress.hpp"

namespace selvaro {

class GuiContext;
class TargetList;

// Where the construction looks for outside facts; tests supply fixtures.
struct AppEnvironment {
  SystemSource system;
  std::optional<std::string> download_dir;  // raw path bytes, nothing when none is configured
  // Where the watch list is kept between runs; nothing keeps it in memory only.
  std::optional<std::filesystem::path> watchlist_file;

  static AppEnvironment from_system();
};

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

  AppTab active_tab = AppTab::Scanner;

  // Scanner
  // The target text as an ordered address list; empty when unusable. May
  // block on a name lookup: call it off the GUI thread (scanner/targets.hpp).
  static TargetList parse_targets(std::string_view text);
  std::string scan_target = "192.168.1.0/24";
  std::string scan_ports = "22, 80, 443, 445, 8080";
  bool icmp_enabled = true;
  bool reverse_dns_enabled = true;
  SharedFlag is_scanning = make_flag(false);
  Shared<std::vector<ScanResult>> scan_results = make_shared_value<std::vector<ScanResult>>();
  // Identity of the newest scan run; keeps a cancelled run's late findings
  // and its final flag store away from a run started after it.
  std::shared_ptr<std::atomic<std::uint64_t>> scan_run_id =
      std::make_shared<std::atomic<std::uint64_t>>(0);
  // Hosts probed and elapsed time of the newest run, for the progress bar.
  Shared<ScanProgress> scan_progress = make_shared_value<ScanProgress>();
  // The results table's chosen order and its index; GUI thread only.
  ResultOrder scan_result_order;

  // Monitor
  std::string monitor_name;
  std::string monitor_ip;
  Shared<std::vector<MonitoredHost>> monitored_hosts =
      make_shared_value<std::vector<MonitoredHost>>();
  SharedFlag is_monitoring = make_flag(false);
  // Identity of the newest monitoring loop, so that only one loop probes.
  std::shared_ptr<std::atomic<std::uint64_t>> monitor_run_id =
      std::make_shared<std::atomic<std::uint64_t>>(0);
  std::uint64_t next_host_id = 1;  // GUI thread only
  // The watch list's file, loaded at construction, saved on add and delete;
  // GUI thread only.
  WatchListStore watchlist_store;

  // System
  SystemSource system_source;  // GUI thread only
  Shared<SystemSnapshot> system_info;

  // Downloader
  std::string download_url;
  std::string download_dir;
  Shared<std::string> download_status = make_shared_value<std::string>("Bereit für Downloads.");
  SharedFlag is_downloading = make_flag(false);
  // Bytes, length and rate of the running download, for its progress bar.
  Shared<DownloadProgress> download_progress = make_shared_value<DownloadProgress>();
};

}  // namespace selvaro

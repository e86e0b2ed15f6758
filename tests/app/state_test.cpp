#include <gtest/gtest.h>

#include <set>
#include <string>

#include "app/gui_app.hpp"
#include "downloader/downloader_state.hpp"
#include "monitor/monitor_state.hpp"
#include "scanner/scanner_state.hpp"

namespace selvaro {
namespace {

TEST(GuiAppState, FreshAppHasTheDefaults) {
  AppEnvironment env;
  env.download_dir = "/home/anna/Downloads";
  GuiApp app(env);
  const ScannerState& scanner = app.state<ScannerState>();
  const MonitorState& monitor = app.state<MonitorState>();
  const DownloaderState& downloader = app.state<DownloaderState>();
  EXPECT_EQ(app.active_tab_id(), "scanner");
  EXPECT_EQ(scanner.target, "192.168.1.0/24");
  EXPECT_EQ(scanner.ports, "22, 80, 443, 445, 8080");
  EXPECT_TRUE(scanner.steps.contains(StepId::Echo));
  EXPECT_TRUE(scanner.steps.contains(StepId::ReverseLookup));
  EXPECT_FALSE(scanner.run.running());
  EXPECT_TRUE(scanner.results->copy().empty());
  EXPECT_TRUE(monitor.name.empty());
  EXPECT_TRUE(monitor.ip.empty());
  EXPECT_TRUE(monitor.hosts->copy().empty());
  EXPECT_FALSE(monitor.loop.running());
  EXPECT_TRUE(downloader.url.empty());
  EXPECT_EQ(downloader.folder, "/home/anna/Downloads");
  EXPECT_EQ(downloader.status->copy(), "Bereit für Downloads.");
  EXPECT_FALSE(downloader.run.running());
  EXPECT_EQ(app.clear_color()[0], 9.0f / 255.0f);
  EXPECT_EQ(app.clear_color()[3], 180.0f / 255.0f);
}

TEST(GuiAppState, DownloadFolderFallsBackToDotAndIsShownAsValidUtf8) {
  EXPECT_EQ(GuiApp(AppEnvironment{}).state<DownloaderState>().folder, ".");
  AppEnvironment env;
  env.download_dir = std::string("/home/j\xF6rg/Downloads");  // Latin-1 byte
  const GuiApp app(env);
  EXPECT_EQ(app.state<DownloaderState>().folder, "/home/j\xEF\xBF\xBDrg/Downloads");
  EXPECT_EQ(download_folder(app.state<DownloaderState>()), "/home/j\xF6rg/Downloads")
      << "downloads go to the folder itself";
}

// The tab bar and the tests name a tab by its id: every tab has its own, a
// label and a section, and can be selected by its id.
TEST(GuiAppState, EveryTabHasItsOwnIdALabelAndASection) {
  GuiApp app(AppEnvironment{});
  ASSERT_FALSE(app.tabs().empty());
  std::set<std::string> ids;
  for (const Tab& tab : app.tabs()) {
    EXPECT_TRUE(ids.insert(tab.id).second) << tab.id;
    EXPECT_FALSE(tab.label.empty()) << tab.id;
    EXPECT_TRUE(tab.draw) << tab.id;
    EXPECT_TRUE(tab.state.has_value()) << tab.id;
    ASSERT_TRUE(app.select_tab(tab.id));
    EXPECT_EQ(app.active_tab_id(), tab.id);
  }
  EXPECT_FALSE(app.select_tab("keiner"));
  EXPECT_EQ(app.active_tab_id(), app.tabs().back().id) << "an unknown id changes nothing";
}

}  // namespace
}  // namespace selvaro

#include <gtest/gtest.h>

#include "app/gui_app.hpp"

namespace selvaro {
namespace {

TEST(GuiAppState, FreshAppHasTheDefaults) {
  AppEnvironment env;
  env.download_dir = "/home/anna/Downloads";
  GuiApp app(env);
  EXPECT_EQ(app.active_tab, AppTab::Scanner);
  EXPECT_EQ(app.scanner.target, "192.168.1.0/24");
  EXPECT_EQ(app.scanner.ports, "22, 80, 443, 445, 8080");
  EXPECT_TRUE(app.scanner.steps.contains(StepId::Echo));
  EXPECT_TRUE(app.scanner.steps.contains(StepId::ReverseLookup));
  EXPECT_FALSE(app.scanner.run.running());
  EXPECT_TRUE(app.scanner.results->copy().empty());
  EXPECT_TRUE(app.monitor.name.empty());
  EXPECT_TRUE(app.monitor.ip.empty());
  EXPECT_TRUE(app.monitor.hosts->copy().empty());
  EXPECT_FALSE(app.monitor.loop.running());
  EXPECT_TRUE(app.downloader.url.empty());
  EXPECT_EQ(app.downloader.folder, "/home/anna/Downloads");
  EXPECT_EQ(app.downloader.status->copy(), "Bereit für Downloads.");
  EXPECT_FALSE(app.downloader.run.running());
  EXPECT_EQ(app.clear_color()[0], 9.0f / 255.0f);
  EXPECT_EQ(app.clear_color()[3], 180.0f / 255.0f);
}

TEST(GuiAppState, DownloadFolderFallsBackToDotAndIsShownAsValidUtf8) {
  EXPECT_EQ(GuiApp(AppEnvironment{}).downloader.folder, ".");
  AppEnvironment env;
  env.download_dir = std::string("/home/j\xF6rg/Downloads");  // Latin-1 byte
  const GuiApp app(env);
  EXPECT_EQ(app.downloader.folder, "/home/j\xEF\xBF\xBDrg/Downloads");
  EXPECT_EQ(download_folder(app.downloader), "/home/j\xF6rg/Downloads")
      << "downloads go to the folder itself";
}

}  // namespace
}  // namespace selvaro

#include <gtest/gtest.h>

#include "app/gui_app.hpp"

namespace selvaro {
namespace {

TEST(GuiAppState, FreshAppHasTheDefaults) {
  AppEnvironment env;
  env.download_dir = "/home/anna/Downloads";
  GuiApp app(env);
  EXPECT_EQ(app.active_tab, AppTab::Scanner);
  EXPECT_EQ(app.scan_target, "192.168.1.0/24");
  EXPECT_EQ(app.scan_ports, "22, 80, 443, 445, 8080");
  EXPECT_TRUE(app.icmp_enabled);
  EXPECT_TRUE(app.reverse_dns_enabled);
  EXPECT_FALSE(app.is_scanning->load());
  EXPECT_TRUE(app.scan_results->copy().empty());
  EXPECT_TRUE(app.monitor_name.empty());
  EXPECT_TRUE(app.monitor_ip.empty());
  EXPECT_TRUE(app.monitored_hosts->copy().empty());
  EXPECT_FALSE(app.is_monitoring->load());
  EXPECT_TRUE(app.download_url.empty());
  EXPECT_EQ(app.download_dir, "/home/anna/Downloads");
  EXPECT_EQ(app.download_status->copy(), "Bereit für Downloads.");
  EXPECT_FALSE(app.is_downloading->load());
  EXPECT_EQ(app.clear_color()[0], 9.0f / 255.0f);
  EXPECT_EQ(app.clear_color()[3], 180.0f / 255.0f);
}

TEST(GuiAppState, DownloadFolderFallsBackToDotAndIsShownAsValidUtf8) {
  EXPECT_EQ(GuiApp(AppEnvironment{}).download_dir, ".");
  AppEnvironment env;
  env.download_dir = std::string("/home/j\xF6rg/Downloads");  // Latin-1 byte
  const GuiApp app(env);
  EXPECT_EQ(app.download_dir, "/home/j\xEF\xBF\xBDrg/Downloads");
  EXPECT_EQ(download_folder(app), "/home/j\xF6rg/Downloads") << "downloads go to the folder itself";
}

}  // namespace
}  // namespace selvaro

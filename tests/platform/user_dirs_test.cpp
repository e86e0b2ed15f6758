#include <gtest/gtest.h>

#include "app/gui_app.hpp"
#include "core/utf8.hpp"
#include "platform/user_dirs.hpp"
#include "support/temp_dir.hpp"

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

TEST(GuiAppState, DownloadFolderFallsBackToDotAndIsMadeValidUtf8) {
  EXPECT_EQ(GuiApp(AppEnvironment{}).download_dir, ".");
  AppEnvironment env;
  env.download_dir = std::string("/home/j\xF6rg/Downloads");  // Latin-1 byte
  EXPECT_EQ(GuiApp(env).download_dir, "/home/j\xEF\xBF\xBDrg/Downloads");
}

struct UserDirsCase {
  const char* content;
  std::optional<std::string> expected;
};

TEST(UserDirs, ParsesTheDownloadEntry) {
  const UserDirsCase cases[] = {
      {"XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n", "/home/u/Downloads"},
      {"# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOWNLOAD_DIR=\"$HOME/Herunterladen\"\n",
       "/home/u/Herunterladen"},
      {"XDG_DOWNLOAD_DIR=\"${HOME}/dl\"\n", "/home/u/dl"},
      {"XDG_DOWNLOAD_DIR=\"/srv/dl\"\n", "/srv/dl"},
      {"XDG_DOWNLOAD_DIR=\"$HOME/with \\\"quote\\\"\"\n", "/home/u/with \"quote\""},
      {"  XDG_DOWNLOAD_DIR = \"$HOME/spaced\"\n", "/home/u/spaced"},
      {"XDG_DOWNLOAD_DIR=$HOME/unquoted\n", "/home/u/unquoted"},
      {"XDG_DOWNLOAD_DIR=\"relative/path\"\n", std::nullopt},
      {"XDG_DOWNLOAD_DIR=\"$HOME/unterminated\n", std::nullopt},
      {"XDG_DOWNLOAD_DIRX=\"$HOME/x\"\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(user_dirs_value(c.content, "XDG_DOWNLOAD_DIR", "/home/u"), c.expected) << c.content;
  }
  EXPECT_EQ(user_dirs_value("XDG_DOWNLOAD_DIR=\"$HOME/x\"\n", "XDG_DOWNLOAD_DIR", ""),
            std::nullopt);
}

TEST(UserDirs, ReadsTheFileUnderTheConfigHome) {
  testing::TempDir dir;
  EXPECT_EQ(xdg_download_dir(dir.path(), "/home/u"), std::nullopt);
  dir.write("user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n");
  EXPECT_EQ(xdg_download_dir(dir.path(), "/home/u"), "/home/u/Downloads");
}

TEST(Utf8, InvalidSequencesBecomeReplacementCharacters) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "plain"},
      {"Grüße — ✅ 🌐", "Grüße — ✅ 🌐"},
      {"a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
      {"\xC3", "\xEF\xBF\xBD"},                                  // truncated
      {"\xE2\x82", "\xEF\xBF\xBD"},                              // one maximal subpart
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // overlong
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(sanitize_utf8(in), out);
}

TEST(Utf8, TrimRemovesUnicodeWhiteSpaceOnly) {
  EXPECT_EQ(trim_unicode("  \t10.0.0.7\n "), "10.0.0.7");
  EXPECT_EQ(trim_unicode("\u00A0\u2003x y\u3000"), "x y");
  EXPECT_EQ(trim_unicode("   "), "");
  EXPECT_EQ(trim_unicode("\u200Bx"), "\u200Bx");  // zero-width space is not white space
}

}  // namespace
}  // namespace selvaro

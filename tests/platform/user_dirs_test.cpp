#include "platform/user_dirs.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/temp_dir.hpp"

namespace selvaro {
namespace {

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

}  // namespace
}  // namespace selvaro

// A result row's menu adds its host to the monitor's watch list, once.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "harness/app_fixture.hpp"
#include "monitor/monitor_actions.hpp"
#include "support/temp_dir.hpp"

namespace selvaro {
namespace {

using testing::AppFixture;

constexpr const char* kAdd = "Zur Überwachung hinzufügen";

std::string read(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Right-clicks the index-th row (press and release, then one frame for the menu).
void right_click_row(AppFixture& f, std::size_t index) {
  const auto row = f.gui.find("##row", index);
  ASSERT_TRUE(row);
  ImGuiIO& io = ImGui::GetIO();
  io.MousePos = ImVec2(row->rect.Min.x + 4.0f, (row->rect.Min.y + row->rect.Max.y) / 2);
  f.gui.frame();
  io.MouseDown[1] = true;
  f.gui.frame();
  io.MouseDown[1] = false;
  f.gui.frames(2);
}

TEST(ScanToWatch, RowMenuAddsTheHostOnceAndSavesIt) {
  testing::TempDir dir;
  AppEnvironment env;
  env.watchlist_file = dir / "watchlist.json";
  AppFixture f(env);
  f.scanner().results->set({
      {"127.0.0.1", "00:00:00:00:00:00", "localhost", NameLookup::On, 22, FindingKind::OpenPort, 1},
      {"127.0.0.2", std::nullopt, std::nullopt, NameLookup::On, 22, FindingKind::OpenPort, 1},
  });
  f.gui.frames(2);

  right_click_row(f, 0);
  ASSERT_TRUE(f.gui.has_item(kAdd));
  EXPECT_FALSE(f.gui.find(kAdd)->disabled);
  ASSERT_TRUE(f.gui.click(kAdd));
  f.gui.frames(2);
  EXPECT_FALSE(f.gui.has_item(kAdd)) << "the menu closes";

  // Shift+F10 on the focused second row opens the same menu.
  for (int i = 0; i < 40; ++i) {
    const auto focused = f.gui.focused();
    if (focused && focused->id == f.gui.find("##row", 1)->id) break;
    f.gui.press(testing::GuiHarness::Key::Tab);
  }
  ASSERT_TRUE(f.gui.focused());
  ASSERT_EQ(f.gui.focused()->id, f.gui.find("##row", 1)->id) << "Tab reaches the row";
  ImGuiIO& io = ImGui::GetIO();
  io.KeyShift = true;
  io.KeysDown[299] = true;  // F10, as the window reports it
  f.gui.frame();
  io.KeysDown[299] = false;
  io.KeyShift = false;
  f.gui.frames(2);
  ASSERT_TRUE(f.gui.has_item(kAdd));
  ASSERT_TRUE(f.gui.click(kAdd));
  f.gui.frames(2);

  // Watched already: the entry is offered disabled.
  right_click_row(f, 0);
  ASSERT_TRUE(f.gui.has_item(kAdd));
  EXPECT_TRUE(f.gui.find(kAdd)->disabled);
  EXPECT_FALSE(f.gui.click(kAdd) && f.monitor().hosts->copy().size() != 2);

  const auto hosts = f.monitor().hosts->copy();
  ASSERT_EQ(hosts.size(), 2u);
  EXPECT_EQ(hosts[0].name, "localhost");
  EXPECT_EQ(hosts[0].ip, "127.0.0.1");
  EXPECT_EQ(hosts[0].mac, "00:00:00:00:00:00");
  EXPECT_EQ(hosts[1].name, "127.0.0.2") << "no reverse name: named by its address";
  EXPECT_EQ(hosts[1].mac, "N/A");
  f.monitor().watchlist_saver.flush();
  const std::string file = read(dir / "watchlist.json");
  EXPECT_NE(file.find("\"name\": \"localhost\""), std::string::npos) << file;
  EXPECT_NE(file.find("\"ip\": \"127.0.0.2\""), std::string::npos) << file;
}

}  // namespace
}  // namespace selvaro

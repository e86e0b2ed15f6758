#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "app/frame_settle.hpp"
#include "harness/app_fixture.hpp"

namespace selvaro {
namespace {

using testing::AppFixture;

// The labels of the registered tabs, in the order of the bar.
std::vector<std::string> tab_labels() {
  return GuiApp(AppEnvironment{}).tab_labels();
}

TEST(Frame, DrawsHeadingAndTabBar) {
  AppFixture f;
  f.gui.frames(2);
  const auto heading = f.gui.find_text("🌐 Selvaro");
  ASSERT_TRUE(heading);
  EXPECT_EQ(heading->kind, ui::TextKind::Heading);
  float last_x = -1.0f;
  const auto labels = f.app.tab_labels();
  ASSERT_FALSE(labels.empty());
  for (const std::string& label : labels) {
    const auto item = f.gui.find(label);
    ASSERT_TRUE(item) << label;
    EXPECT_GT(item->rect.Min.x, last_x) << "tabs are one row, in order";
    EXPECT_EQ(item->rect.Min.y, f.gui.find(labels.front())->rect.Min.y);
    last_x = item->rect.Min.x;
  }
}

TEST(Frame, TabClickShowsTheSectionInTheSameFrame) {
  // Each tab's section title, by tab id.
  const std::map<std::string, std::string> titles = {
      {"monitor", "Host Monitor mit Desktop-Notifications"},
      {"system", "Lokaler System Status"},
      {"downloader", "Nativer HTTP/Media Downloader (Asynchron via libcurl)"},
      {"scanner", "Subnetz, IP-Range & Port Scanner"},
  };
  AppFixture f;
  f.gui.frames(2);
  EXPECT_TRUE(f.gui.has_text("Subnetz, IP-Range & Port Scanner"));
  // From the second tab on, the first one last.
  const auto& tabs = f.app.tabs();
  for (std::size_t n = 1; n <= tabs.size(); ++n) {
    const Tab& tab = tabs[n % tabs.size()];
    ASSERT_TRUE(f.gui.click(tab.label)) << tab.label;
    // The release frame already draws the new section, and only that one.
    EXPECT_EQ(f.app.active_tab_id(), tab.id);
    // A tab without a title here is still checked to draw no other section.
    if (titles.count(tab.id)) {
      const auto title = f.gui.find_text(titles.at(tab.id));
      ASSERT_TRUE(title) << titles.at(tab.id);
      EXPECT_EQ(title->kind, ui::TextKind::Strong);
    }
    for (const auto& [id, other] : titles) {
      if (id != tab.id) {
        EXPECT_FALSE(f.gui.has_text(other)) << other;
      }
    }
  }
}

TEST(Frame, ClickOnTheSelectedTabChangesNothing) {
  AppFixture f;
  f.gui.frames(2);
  ASSERT_TRUE(f.gui.click("🔍 Multi-Scanner"));
  EXPECT_EQ(f.app.active_tab_id(), "scanner");
  EXPECT_TRUE(f.gui.has_text("Subnetz, IP-Range & Port Scanner"));
}

TEST(Frame, UpdateNeverAsksForARepaintItself) {
  AppFixture f;
  for (const std::string& tab : f.app.tab_labels()) {
    f.gui.frames(2);
    f.gui.click(tab);
  }
  EXPECT_EQ(f.ctx->repaint_requests(), 0u);
}

TEST(FrameSettle, DrawsAfterAnEventUntilTwoFramesAgreeWithinBounds) {
  struct Case {
    std::vector<std::uint64_t> hashes;  // of the frames as they would be drawn
    int drawn;
  };
  const std::vector<std::uint64_t> changing = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  const Case cases[] = {
      {{7, 7, 7, 7, 7}, FrameSettle::kMinFrames},
      {{1, 2, 2, 2, 2}, FrameSettle::kMinFrames},
      {{1, 2, 3, 3, 3}, 4},
      {{1, 2, 3, 4, 5, 5, 5}, 6},
      {changing, FrameSettle::kMaxFrames},
  };
  for (const auto& c : cases) {
    FrameSettle settle;
    settle.restart();
    int drawn = 0;
    bool more = true;
    while (more && drawn < static_cast<int>(c.hashes.size())) {
      more = settle.frame_drawn(c.hashes[static_cast<std::size_t>(drawn++)]);
    }
    EXPECT_FALSE(more);
    EXPECT_EQ(drawn, c.drawn) << c.hashes[2];
    EXPECT_EQ(settle.settled(), c.drawn < FrameSettle::kMaxFrames) << c.hashes[2];
  }
  // Without an event a frame asks for no other one: idle stays idle.
  FrameSettle idle;
  EXPECT_FALSE(idle.frame_drawn(1));
}

// A tab seen for the first time fits its grid over more than one frame: the
// window goes on drawing after the click until the layout stands.
TEST(Frame, EveryTabIsCompleteInTheLastFrameDrawnAfterOneClick) {
  const auto labels = tab_labels();
  for (const std::string& from : labels) {
    for (const std::string& to : labels) {
      if (from == to) continue;
      AppFixture f;
      f.monitor().hosts->set({{{"Router", "198.18.0.1", "N/A", {}, 1}, true, false, 12, {}}});
      f.gui.frames(2);
      ASSERT_TRUE(f.gui.click(from));
      f.gui.frames(FrameSettle::kMaxFrames);
      const auto tab = f.gui.find(to);
      ASSERT_TRUE(tab) << to;
      // Move, press and release, each an event of its own; the mouse stays.
      ImGuiIO& io = ImGui::GetIO();
      f.gui.frames_after_event([&] { io.MousePos = tab->rect.GetCenter(); });
      f.gui.frames_after_event([&] { io.MouseDown[0] = true; });
      const int drawn = f.gui.frames_after_event([&] { io.MouseDown[0] = false; });
      EXPECT_LT(drawn, FrameSettle::kMaxFrames) << from << " -> " << to;
      const auto last = f.gui.last_hash();
      const auto texts = f.gui.text_strings();
      f.gui.frames(FrameSettle::kMaxFrames);
      EXPECT_EQ(f.gui.last_hash(), last) << from << " -> " << to;
      EXPECT_EQ(f.gui.text_strings(), texts) << from << " -> " << to;
    }
  }
}

TEST(Frame, LabelsSitOnTheirFieldsBaseline) {
  struct Case {
    const char* tab;
    const char* label;
    const char* field;
  };
  const Case cases[] = {
      {"scanner", "Ziel (z. B. 192.168.1.0/24, 192.168.1.1-50):", "##scan_target"},
      {"scanner", "Ports (kommagetrennt):", "##scan_ports"},
      {"scanner", "Optionen:", "ICMP Ping (nur Linux)"},
      {"monitor", "Name:", "##monitor_name"},
      {"monitor", "IP:", "##monitor_ip"},
      {"downloader", "Direkte Media/Datei-URL:", "##download_url"},
      {"downloader", "Zielverzeichnis:", "##download_dir"},
  };
  for (const auto& c : cases) {
    AppFixture f;
    ASSERT_TRUE(f.app.select_tab(c.tab)) << c.tab;
    f.gui.frames(2);
    const auto label = f.gui.find_text(c.label);
    const auto field = f.gui.find(c.field);
    ASSERT_TRUE(label && field) << c.label;
    // A field draws its text one frame padding below its top.
    EXPECT_EQ(label->rect.Min.y, field->rect.Min.y + ImGui::GetStyle().FramePadding.y) << c.label;
  }
}

}  // namespace
}  // namespace selvaro

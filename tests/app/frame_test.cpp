#include <gtest/gtest.h>

#include "harness/app_fixture.hpp"

namespace selvaro {
namespace {

using testing::AppFixture;

const char* const kTabLabels[] = {"🔍 Multi-Scanner", "📊 Host Monitor", "💻 System Status",
                                  "📥 Nativer Downloader"};

TEST(Frame, DrawsHeadingAndTabBar) {
  AppFixture f;
  f.gui.frames(2);
  const auto heading = f.gui.find_text("🌐 Selvaro");
  ASSERT_TRUE(heading);
  EXPECT_EQ(heading->kind, ui::TextKind::Heading);
  float last_x = -1.0f;
  for (const char* label : kTabLabels) {
    const auto item = f.gui.find(label);
    ASSERT_TRUE(item) << label;
    EXPECT_GT(item->rect.Min.x, last_x) << "tabs are one row, in order";
    EXPECT_EQ(item->rect.Min.y, f.gui.find(kTabLabels[0])->rect.Min.y);
    last_x = item->rect.Min.x;
  }
}

TEST(Frame, TabClickShowsTheSectionInTheSameFrame) {
  struct Case {
    const char* tab;
    AppTab variant;
    const char* title;
  };
  const Case cases[] = {
      {"📊 Host Monitor", AppTab::Monitor, "Host Monitor mit Desktop-Notifications"},
      {"💻 System Status", AppTab::System, "Lokaler System Status"},
      {"📥 Nativer Downloader", AppTab::Downloader,
       "Nativer HTTP/Media Downloader (Asynchron via libcurl)"},
      {"🔍 Multi-Scanner", AppTab::Scanner, "Subnetz, IP-Range & Port Scanner"},
  };
  AppFixture f;
  f.gui.frames(2);
  EXPECT_TRUE(f.gui.has_text("Subnetz, IP-Range & Port Scanner"));
  for (const auto& c : cases) {
    ASSERT_TRUE(f.gui.click(c.tab)) << c.tab;
    // The release frame already draws the new section, and only that one.
    EXPECT_EQ(f.app.active_tab, c.variant);
    const auto title = f.gui.find_text(c.title);
    ASSERT_TRUE(title) << c.title;
    EXPECT_EQ(title->kind, ui::TextKind::Strong);
    for (const auto& other : cases) {
      if (&other != &c) {
        EXPECT_FALSE(f.gui.has_text(other.title)) << other.title;
      }
    }
  }
}

TEST(Frame, ClickOnTheSelectedTabChangesNothing) {
  AppFixture f;
  f.gui.frames(2);
  ASSERT_TRUE(f.gui.click("🔍 Multi-Scanner"));
  EXPECT_EQ(f.app.active_tab, AppTab::Scanner);
  EXPECT_TRUE(f.gui.has_text("Subnetz, IP-Range & Port Scanner"));
}

TEST(Frame, UpdateNeverAsksForARepaintItself) {
  AppFixture f;
  for (const char* tab : kTabLabels) {
    f.gui.frames(2);
    f.gui.click(tab);
  }
  EXPECT_EQ(f.ctx->repaint_requests(), 0u);
}

}  // namespace
}  // namespace selvaro

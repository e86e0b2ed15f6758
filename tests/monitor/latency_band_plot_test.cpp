#include "monitor/panel/latency_band_plot.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "core/millis.hpp"
#include "harness/app_fixture.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace selvaro {
namespace {

using testing::AppFixture;

TEST(LatencyBandPlot, LossColours) {
  struct Case {
    double loss;
    ImVec4 colour;
  };
  const ImVec4 green(0.20f, 0.80f, 0.25f, 1.0f), yellow(0.95f, 0.85f, 0.10f, 1.0f),
      orange(1.00f, 0.55f, 0.05f, 1.0f), red(0.95f, 0.15f, 0.15f, 1.0f);
  const Case cases[] = {{0.0, green},   {0.01, yellow}, {0.19, yellow}, {0.2, orange},
                        {0.49, orange}, {0.5, red},     {1.0, red}};
  for (const auto& c : cases) {
    const ImVec4 got = loss_colour(c.loss);
    EXPECT_TRUE(got.x == c.colour.x && got.y == c.colour.y && got.z == c.colour.z &&
                got.w == c.colour.w)
        << c.loss;
  }
}

// A fresh configuration folder: the tab starts with an empty list.
struct BandPanel {
  BandPanel() {
    env.set("XDG_CONFIG_HOME", folder->path().string());
    f = std::make_unique<AppFixture>();
    f->app.select_tab("monitor");
    f->gui.frames(2);
  }
  std::unique_ptr<testing::TempDir> folder = std::make_unique<testing::TempDir>();
  testing::ScopedEnv env;
  std::unique_ptr<AppFixture> f;
};

TEST(LatencyBandPlot, TheTooltipShowsTheBandAndItsFigures) {
  BandPanel p;
  MonitoredHost router{{"Router", "198.18.0.1", "N/A", {}, 1}, true, false, 12, {}};
  const std::int64_t now = unix_time_ms();
  LatencyBand band;
  // Twenty cycles of the last minutes, medians 0,38 and 0,46 ms in turn, one
  // echo of 60 lost, and one cycle without any answer.
  for (std::int64_t i = 0; i < 20; ++i) {
    band.push({now - 120'000 + i * 3'000, 300, i % 2 == 0 ? 380u : 460u, 500, 3, i == 4 ? 1u : 0u});
  }
  band.push({now - 30'000, 0, 0, 0, 3, 3});
  router.band.set(band);
  p.f->monitor().hosts->set({router});
  p.f->gui.frame();
  const auto cell = p.f->gui.find_text("12 ms");
  ASSERT_TRUE(cell);
  p.f->gui.hover(cell->rect.GetCenter());
  p.f->gui.frame();
  const auto title = p.f->gui.find_text("Latenzband (letzte Stunde)");
  const auto figures = p.f->gui.find_text("Median 0,42 ms · Jitter 0,08 ms · Verlust 6,4 %");
  const auto plot = p.f->gui.find("##latency_band");
  ASSERT_TRUE(title && figures && plot);
  EXPECT_EQ(plot->rect.GetWidth(), 360.0f);
  EXPECT_EQ(plot->rect.GetHeight(), 80.0f);
  EXPECT_GT(plot->rect.Min.y, title->rect.Max.y - 1.0f);
  EXPECT_LT(plot->rect.Max.y, figures->rect.Min.y + 1.0f);
  EXPECT_FALSE(p.f->gui.has_item("##latency_history")) << "the band takes the plot's place";
}

TEST(LatencyBandPlot, TheLossRuleIsSetInTheControlRow) {
  BandPanel p;
  const auto rule = [&] { return p.f->monitor().loss_rule->copy(); };
  EXPECT_FALSE(rule().enabled) << "off by default";
  ASSERT_TRUE(p.f->gui.find_text("% in") && p.f->gui.find_text("Zyklen"));
  ASSERT_TRUE(p.f->gui.click("Verlust über"));
  p.f->gui.frame();
  EXPECT_EQ(rule(), (LossAlertRule{true, 20, 5}));
}

}  // namespace
}  // namespace selvaro

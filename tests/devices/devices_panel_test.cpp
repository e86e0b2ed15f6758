#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devices/devices_state.hpp"
#include "harness/app_fixture.hpp"
#include "monitor/monitored_host.hpp"
#include "scanner/scan_result.hpp"

namespace selvaro {
namespace {

using testing::AppFixture;

HostSighting seen_at(std::string ip, std::string mac, std::string name) {
  HostSighting s;
  s.ip = std::move(ip);
  s.mac = std::move(mac);
  s.name = std::move(name);
  return s;
}

struct DevicesTab {
  DevicesTab() {
    f.devices().keeper->book->with([](DeviceBook& b) {
      MergeRules rules;
      rules.now = 1'767'300'000;
      merge_sightings(b,
                      std::vector{seen_at("198.18.0.5", "00:1b:21:00:00:05", "drucker.local"),
                                  seen_at("198.18.0.6", "00:1b:21:00:00:06", "alpha.local"),
                                  seen_at("198.18.0.7", "00:1b:21:00:00:07", "beta.local")},
                      rules);
      find_device(b, "00:1b:21:00:00:06")->known = true;
    });
    f.app.select_tab("devices");
    f.gui.frames(3);
  }
  float row_y(const std::string& name) const {
    const auto text = f.gui.find(name);
    return text ? text->rect.Min.y : -1.0f;
  }
  AppFixture f;
};

// Unknown devices stand above the acknowledged ones, by name; a double click
// renames, and the name shows in the scanner's table for that device.
TEST(DevicesPanel, UnknownFirstAndADoubleClickRenamesForEveryTab) {
  DevicesTab t;
  const float alpha = t.row_y("alpha.local");
  const float beta = t.row_y("beta.local");
  const float printer = t.row_y("drucker.local");
  ASSERT_GT(alpha, 0.0f);
  EXPECT_LT(beta, printer) << "unknown ones by name";
  EXPECT_GT(alpha, printer) << "the acknowledged one below";

  ASSERT_TRUE(t.f.gui.double_click("beta.local"));
  t.f.gui.frames(2);
  ASSERT_TRUE(t.f.gui.has_text("Eigener Name für beta.local (00:1b:21:00:00:07)"));
  t.f.gui.type("Küchenradio");
  t.f.gui.press(testing::GuiHarness::Key::Enter);
  t.f.gui.frames(2);
  const DeviceBook book = t.f.devices().keeper->book->copy();
  EXPECT_EQ(find_device(book, "00:1b:21:00:00:07")->own_name, "Küchenradio");
  EXPECT_TRUE(t.f.gui.has_text("Küchenradio"));

  // A scan finding of that device, at an address it never had before.
  ScanResult finding;
  finding.ip = "198.18.0.77";
  finding.mac = "00:1B:21:00:00:07";
  finding.kind = FindingKind::Echo;
  t.f.scanner().results->set({finding});
  t.f.app.select_tab("scanner");
  t.f.gui.frames(3);
  EXPECT_TRUE(t.f.gui.has_text("Küchenradio"));

  // And in the monitor, beside the watch list's own name.
  MonitoredHost watched;
  watched.id = 1;
  watched.name = "Radio";
  watched.ip = "198.18.0.77";
  watched.mac = "00:1b:21:00:00:07";
  t.f.monitor().hosts->set({watched});
  t.f.app.select_tab("monitor");
  t.f.gui.frames(3);
  EXPECT_TRUE(t.f.gui.has_text("Radio"));
  EXPECT_TRUE(t.f.gui.has_text("(Küchenradio)"));
}

}  // namespace
}  // namespace selvaro

#include <gtest/gtest.h>

#include <regex>

#include "core/version.hpp"
#include "harness/app_fixture.hpp"
#include "support/temp_dir.hpp"
#include "system/system_panel.hpp"

namespace selvaro {
namespace {

// A /proc and os-release of our own, so that every figure is known.
struct SystemFixture {
  testing::TempDir root;

  SystemFixture() {
    set_meminfo(8589934592 / 1024, 4294967296 / 1024);
    root.write("proc/stat", "cpu  1 2 3\ncpu0 1 2 3\ncpu1 1 2 3\ncpu2 1 2 3\ncpu3 1 2 3\nintr 5\n");
    root.write("proc/sys/kernel/hostname", "werkbank\n");
    root.write("etc/os-release",
               "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\n"
               "VERSION_ID=\"12\"\nID=debian\n");
  }
  void set_meminfo(std::uint64_t total_kb, std::uint64_t available_kb) {
    root.write("proc/meminfo", "MemTotal:       " + std::to_string(total_kb) +
                                   " kB\nMemFree:         1000 kB\nMemAvailable:   " +
                                   std::to_string(available_kb) + " kB\n");
  }
  AppEnvironment env() const {
    AppEnvironment e;
    e.system.proc_root = root / "proc";
    e.system.os_release_files = {root / "etc/os-release"};
    return e;
  }
};

// The right-hand cell drawn after each left-hand label.
std::map<std::string, std::string> rows(const testing::GuiHarness& gui) {
  std::map<std::string, std::string> out;
  const auto& t = gui.texts();
  for (std::size_t i = 0; i + 1 < t.size(); ++i) {
    if (!t[i].text.empty() && t[i].text.back() == ':') out[t[i].text] = t[i + 1].text;
  }
  return out;
}

TEST(SystemPanel, ShowsTheFiveRowsFromTheSourceThenTheVersion) {
  SystemFixture sys;
  testing::AppFixture f(sys.env());
  f.app.select_tab("system");
  f.gui.frames(2);
  const auto r = rows(f.gui);
  EXPECT_EQ(r.at("System Name:"), "Debian GNU/Linux");
  EXPECT_EQ(r.at("OS Version:"), "12");
  EXPECT_EQ(r.at("Host Name:"), "werkbank");
  EXPECT_EQ(r.at("RAM Nutzung:"), "4096 MB / 8192 MB");
  EXPECT_EQ(r.at("CPU Kerne:"), "4");
  const auto labels = f.gui.text_strings();
  const std::vector<std::string> order = {
      "System Name:", "OS Version:", "Host Name:", "RAM Nutzung:", "CPU Kerne:", "Über Selvaro:"};
  auto it = labels.begin();
  for (const auto& l : order) {
    it = std::find(it, labels.end(), l);
    EXPECT_NE(it, labels.end()) << l << " out of order";
  }
}

// The program's own version, as --version prints it, under the machine's figures.
TEST(SystemPanel, AboutSelvaroNamesTheProgramsVersion) {
  SystemFixture sys;
  testing::AppFixture f(sys.env());
  f.app.select_tab("system");
  f.gui.frames(2);
  const auto about = rows(f.gui).at("Über Selvaro:");
  EXPECT_EQ(about, kVersionLine);
  EXPECT_TRUE(std::regex_match(about, std::regex(R"(selvaro [0-9]+\.[0-9]+\.[0-9]+)"))) << about;
}

TEST(SystemPanel, MemoryStaysUntilRefreshAndUpdatesInTheClickFrame) {
  SystemFixture sys;
  testing::AppFixture f(sys.env());
  f.app.select_tab("system");
  f.gui.frames(2);
  sys.set_meminfo(std::uint64_t{2} * 1024 * 1024,
                  std::uint64_t{1024} * 1024);  // 2 GiB total, 1 GiB available
  sys.root.write("proc/sys/kernel/hostname", "neu\n");
  f.gui.frames(2);
  EXPECT_EQ(rows(f.gui).at("RAM Nutzung:"), "4096 MB / 8192 MB");
  EXPECT_EQ(rows(f.gui).at("Host Name:"), "neu") << "names are asked for at every frame";
  ASSERT_TRUE(f.gui.click("🔄 Aktualisieren"));
  EXPECT_EQ(rows(f.gui).at("RAM Nutzung:"), "1024 MB / 2048 MB");
}

TEST(SystemPanel, MissingSourcesShowEmptyCellsAndZeros) {
  testing::TempDir empty;
  AppEnvironment env;
  env.system.proc_root = empty / "proc";
  env.system.os_release_files = {empty / "nothing"};
  testing::AppFixture f(env);
  f.app.select_tab("system");
  f.gui.frames(2);
  const auto r = rows(f.gui);
  EXPECT_EQ(r.at("System Name:"), "");
  EXPECT_EQ(r.at("OS Version:"), "");
  EXPECT_EQ(r.at("Host Name:"), "");
  EXPECT_EQ(r.at("RAM Nutzung:"), "0 MB / 0 MB");
  EXPECT_EQ(r.at("CPU Kerne:"), "0");
  EXPECT_EQ(r.at("Über Selvaro:"), kVersionLine) << "the program's own, whatever the machine";
}

TEST(SystemPanel, MeminfoWithoutMemAvailableCountsAllAsUsed) {
  SystemFixture sys;
  sys.root.write("proc/meminfo", "MemTotal: 2048 kB\n");
  SystemSnapshot s;
  s.refresh(sys.env().system);
  EXPECT_EQ(s.total_memory, 2048u * 1024);
  EXPECT_EQ(s.available_memory, 0u);
}

TEST(SystemPanel, MemoryTextUsesBinaryMegabytesRoundedDown) {
  EXPECT_EQ(memory_text(8589934592, 4294967296), "4096 MB / 8192 MB");
  EXPECT_EQ(memory_text(1048575 + 10, 10), "0 MB / 1 MB");
  EXPECT_EQ(memory_text(1048576 + 10, 10), "1 MB / 1 MB");
  EXPECT_EQ(memory_text(std::uint64_t{4} * 1048576, std::uint64_t{3} * 1048576 + 1), "0 MB / 4 MB");
  EXPECT_EQ(memory_text(0, 0), "0 MB / 0 MB");
  EXPECT_EQ(memory_text(100, 200), "0 MB / 0 MB") << "more available than total never wraps";
}

}  // namespace
}  // namespace selvaro

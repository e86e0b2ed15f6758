#include "scanner/scanner_settings_store.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <set>

#include "support/runtime.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"

namespace selvaro {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::TempDir;

void write_settings_text(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

ScannerSettings turned(std::initializer_list<StepId> off, std::initializer_list<StepId> on,
                       bool ipv6) {
  ScannerSettings s;
  for (const StepId id : off) s.steps.set(id, false);
  for (const StepId id : on) s.steps.set(id, true);
  s.ipv6_neighbours = ipv6;
  return s;
}

TEST(ScannerSettingsStore, KeysAreTheFlagsWithoutDashes) {
  std::set<std::string> keys;
  for (const HostStep* step : optional_steps()) keys.emplace(option_key(*step->option));
  EXPECT_EQ(keys, (std::set<std::string>{"icmp", "names", "rdns", "services"}));
}

// Saved settings read back as the next start would, in a file only for the
// user; the defaults are written as such.
TEST(ScannerSettingsStore, RoundTrip) {
  TempDir dir;
  const fs::path file = dir / "config/selvaro/scanner.json";
  const std::vector<ScannerSettings> cases = {
      {},
      turned({StepId::Echo, StepId::ReverseLookup}, {StepId::Services}, true),
      turned({StepId::DeviceNames}, {}, false),
  };
  for (const ScannerSettings& settings : cases) {
    ScannerSettingsStore store(file);
    ASSERT_TRUE(store.save(settings));
    EXPECT_EQ(ScannerSettingsStore(file).load(), settings) << testing::read_file(file);
  }
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(scanner_settings_json({}),
            "{\n  \"ipv6_neighbours\": false,\n  \"steps\": {\n    \"icmp\": true,\n    \"names\": "
            "true,\n    \"rdns\": true,\n    \"services\": false\n  },\n  \"version\": 1\n}\n");
}

// No file: the defaults. Keys the program does not know are ignored, and a
// step the file does not name keeps its default.
TEST(ScannerSettingsStore, DefaultsWithoutAFileAndUnknownKeysIgnored) {
  TempDir dir;
  const fs::path file = dir / "config/selvaro/scanner.json";
  EXPECT_EQ(ScannerSettingsStore(file).load(), ScannerSettings{});
  EXPECT_FALSE(fs::exists(file.parent_path())) << "loading writes nothing";
  EXPECT_EQ(ScannerSettingsStore().load(), ScannerSettings{});
  EXPECT_FALSE(ScannerSettingsStore().save({}));
  struct Case {
    const char* text;
    ScannerSettings settings;
  };
  const std::vector<Case> cases = {
      {R"({"version": 1})", {}},
      {R"({"version": 1, "steps": {"icmp": false, "later": true}, "colour": "blau"})",
       turned({StepId::Echo}, {}, false)},
      {R"({"version": 1, "ipv6_neighbours": true})", turned({}, {}, true)},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_scanner_settings(c.text), c.settings) << c.text;
}

// A damaged file is set aside under a name of its own, never over an
// earlier one, and the defaults are used.
TEST(ScannerSettingsStore, ADamagedFileIsSetAside) {
  TempDir dir;
  const fs::path file = dir / "config/selvaro/scanner.json";
  const std::vector<std::string> damaged = {"{",
                                            "[]",
                                            R"({"version": 2})",
                                            R"({"version": 1, "steps": {"icmp": 1}})",
                                            R"({"version": 1, "steps": []})",
                                            R"({"version": 1, "ipv6_neighbours": "ja"})"};
  for (std::size_t i = 0; i < damaged.size(); ++i) {
    SCOPED_TRACE(damaged[i]);
    write_settings_text(file, damaged[i]);
    EXPECT_EQ(ScannerSettingsStore(file).load(), ScannerSettings{});
    EXPECT_FALSE(fs::exists(file));
    const fs::path aside = i == 0 ? fs::path(file.string() + ".bad")
                                  : fs::path(file.string() + ".bad." + std::to_string(i + 1));
    EXPECT_EQ(testing::read_file(aside), damaged[i]);
  }
}

// The saver writes off the calling thread, the newest settings last.
TEST(ScannerSettingsStore, TheSaverWritesTheNewest) {
  TempDir dir;
  const fs::path file = dir / "config/selvaro/scanner.json";
  testing::TaskFixture<int> f;
  const ScannerSettings last = turned({StepId::Echo}, {StepId::Services}, true);
  {
    ScannerSettingsSaver saver{ScannerSettingsStore(file)};
    EXPECT_EQ(saver.load(), ScannerSettings{});
    saver.save(turned({}, {}, true), *f.ctx);
    saver.save(last, *f.ctx);
    EXPECT_TRUE(
        testing::wait_until([&] { return ScannerSettingsStore(file).load() == last; }, 10s));
  }
  EXPECT_EQ(ScannerSettingsStore(file).load(), last);
}

}  // namespace
}  // namespace selvaro

// The export task and the folder picker against a fake portal on a private
// session bus, and against a stub zenity when no portal is on the bus.
#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <future>

#include "fake_portal.hpp"
#include "harness/app_fixture.hpp"
#include "platform/file_dialogs.hpp"
#include "scanner/json_export.hpp"
#include "support/dbus_session.hpp"
#include "support/temp_dir.hpp"
#include "test_env.hpp"

namespace selvaro {
namespace {

using namespace std::chrono_literals;
using testing::FakePortal;
using testing::PortalBehaviour;
using testing::PrivateSessionBus;
using testing::TempDir;

const std::vector<ScanResult> kFindings = {
    {"127.0.0.1", "N/A (L3/Remote)", "Deaktiviert", 0, "ICMP PONG", 0},
    {"127.0.0.1", "N/A (L3/Remote)", "Deaktiviert", 443, "OFFEN", 2},
};

// Runs one export task to its end; false when it did not end in time.
bool run_export(Runtime& runtime, std::vector<ScanResult> results) {
  auto done =
      asio::co_spawn(runtime.executor(), save_file_dialog(std::move(results)), asio::use_future);
  if (done.wait_for(10s) != std::future_status::ready) return false;
  done.get();
  return true;
}

struct ExportTest : ::testing::Test {
  TempDir dir;
  PrivateSessionBus bus;  // before the runtime's threads
  std::unique_ptr<Runtime> runtime = testing::make_runtime();
  void SetUp() override { ASSERT_TRUE(bus.ok()) << "dbus-daemon did not start"; }
  void TearDown() override { runtime->shutdown(); }
};

TEST_F(ExportTest, ChosenPathGetsTheExactBytesAndTheDialogIsConfigured) {
  struct Case {
    std::string name;
    std::vector<ScanResult> results;
  };
  const Case cases[] = {
      {"scan_export.json", {}},
      {"Mein Export – ä.json", kFindings},
      {"ohne Endung", kFindings},
  };
  FakePortal portal(PortalBehaviour::Choose);
  ASSERT_TRUE(portal.ok());
  std::size_t n = 0;
  for (const auto& c : cases) {
    const auto path = dir / c.name;
    portal.set(PortalBehaviour::Choose, testing::file_uri(path.string()));
    ASSERT_TRUE(run_export(*runtime, c.results)) << c.name;
    ASSERT_TRUE(std::filesystem::exists(path)) << c.name;
    EXPECT_EQ(testing::read_file(path), export_json(c.results)) << c.name;
    ++n;
  }
  const auto calls = portal.calls();
  ASSERT_EQ(calls.size(), n);
  for (const auto& call : calls) {
    EXPECT_EQ(call.method, "SaveFile");
    EXPECT_EQ(call.parent_window, "");
    EXPECT_EQ(call.title, "");
    EXPECT_EQ(call.current_name, "scan_export.json");
    EXPECT_FALSE(call.has_current_folder);
    EXPECT_FALSE(call.handle_token.empty());
    ASSERT_EQ(call.filters.size(), 1u);
    EXPECT_EQ(call.filters[0].first, "JSON File");
    ASSERT_EQ(call.filters[0].second.size(), 1u);
    EXPECT_EQ(call.filters[0].second[0].first, 0u);
    EXPECT_EQ(call.filters[0].second[0].second, "*.json");
  }
  EXPECT_NE(calls[0].handle_token, calls[1].handle_token);
}

TEST_F(ExportTest, ExistingFileIsReplacedWhole) {
  const auto path = dir.write("scan_export.json", std::string(10000, 'x'));
  FakePortal portal(PortalBehaviour::Choose, testing::file_uri(path.string()));
  ASSERT_TRUE(portal.ok());
  ASSERT_TRUE(run_export(*runtime, {}));
  EXPECT_EQ(testing::read_file(path), "[]");
}

TEST_F(ExportTest, CancelDismissVanishAndUnwritablePathsWriteNothing) {
  struct Case {
    const char* what;
    PortalBehaviour behaviour;
    std::string target;  // relative to the temp folder
  };
  const Case cases[] = {
      {"cancelled (1)", PortalBehaviour::Cancel, "a.json"},
      {"dismissed (2)", PortalBehaviour::Dismiss, "b.json"},
      {"portal vanishes without answer", PortalBehaviour::NoAnswerThenVanish, "c.json"},
      {"missing folder", PortalBehaviour::Choose, "missing/d.json"},
      {"a folder as file", PortalBehaviour::Choose, "folder"},
  };
  std::filesystem::create_directory(dir / "folder");
  for (const auto& c : cases) {
    FakePortal portal(c.behaviour, testing::file_uri((dir / c.target).string()));
    ASSERT_TRUE(portal.ok()) << c.what;
    EXPECT_TRUE(run_export(*runtime, kFindings)) << c.what << ": the task must end";
    EXPECT_EQ(portal.calls().size(), 1u) << c.what;
  }
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path()))
    left.push_back(e.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"folder"});
}

TEST_F(ExportTest, WithoutPortalZenityIsAskedWhenInstalled) {
  TempDir bin;
  const auto target = dir / "von zenity.json";
  testing::write_script(bin, "zenity",
                        "printf '%s\\n' \"$@\" > '" + (dir / "zenity.args").string() +
                            "'\nprintf '%s\\n' '" + target.string() + "'\n");
  testing::ScopedPath path(bin.path());
  ASSERT_TRUE(run_export(*runtime, kFindings));
  EXPECT_EQ(testing::read_file(target), export_json(kFindings));
  EXPECT_EQ(testing::read_file(dir / "zenity.args"),
            "--file-selection\n--save\n--filename=scan_export.json\n"
            "--file-filter=JSON File | *.json\n");
}

TEST_F(ExportTest, WithoutPortalAZenityCancelOrNoZenityWritesNothing) {
  TempDir bin;
  testing::write_script(bin, "zenity", "echo /nowhere/x.json\nexit 1\n");
  {
    testing::ScopedPath path(bin.path());
    EXPECT_TRUE(run_export(*runtime, kFindings));
  }
  {
    TempDir empty;
    testing::ScopedPath path(empty.path(), false);  // no zenity anywhere
    EXPECT_TRUE(run_export(*runtime, kFindings));
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(ExportWithoutBus, EndsQuietly) {
  // No session bus at all: the portal is unavailable and zenity is not found.
  const char* saved = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  const std::string previous = saved ? saved : "";
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/selvaro-test-bus", 1);
  TempDir empty;
  {
    testing::ScopedPath path(empty.path(), false);
    auto runtime = testing::make_runtime();
    EXPECT_TRUE(run_export(*runtime, kFindings));
    runtime->shutdown();
  }
  if (saved)
    setenv("DBUS_SESSION_BUS_ADDRESS", previous.c_str(), 1);
  else
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

TEST_F(ExportTest, FolderPickerUsesOpenFileForADirectory) {
  const auto folder = dir / "Ziel ördner";
  std::filesystem::create_directory(folder);
  FakePortal portal(PortalBehaviour::Choose, testing::file_uri(folder.string()));
  ASSERT_TRUE(portal.ok());
  EXPECT_EQ(pick_folder(), folder.string());
  portal.set(PortalBehaviour::Cancel);
  EXPECT_EQ(pick_folder(), std::nullopt);
  const auto calls = portal.calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].method, "OpenFile");
  EXPECT_TRUE(calls[0].directory);
  EXPECT_EQ(calls[0].title, "");
  EXPECT_FALSE(calls[0].has_current_folder);
}

TEST_F(ExportTest, FolderPickerFallsBackToZenity) {
  TempDir bin;
  testing::write_script(
      bin, "zenity",
      "printf '%s\\n' \"$@\" > '" + (dir / "zenity.args").string() + "'\necho '/srv/ablage'\n");
  testing::ScopedPath path(bin.path());
  EXPECT_EQ(pick_folder(), "/srv/ablage");
  EXPECT_EQ(testing::read_file(dir / "zenity.args"), "--file-selection\n--directory\n");
}

}  // namespace
}  // namespace selvaro

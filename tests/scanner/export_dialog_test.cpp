// The export task against a fake portal on a private session bus, and against
// a stub zenity when no portal is on the bus.
#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <future>

#include "scanner/csv_export.hpp"
#include "scanner/export_dialog.hpp"
#include "scanner/json_export.hpp"
#include "support/dbus_session.hpp"
#include "support/dialog_fixture.hpp"
#include "support/fake_portal.hpp"
#include "support/runtime.hpp"
#include "support/scoped_env.hpp"
#include "support/stub_program.hpp"
#include "support/temp_dir.hpp"

namespace selvaro {
namespace {

using namespace std::chrono_literals;
using testing::FakePortal;
using testing::PortalBehaviour;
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

using ExportTest = testing::DialogTest;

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
    // JSON first and preselected, CSV beside it.
    using Patterns = std::vector<std::pair<std::uint32_t, std::string>>;
    ASSERT_EQ(call.filters.size(), 2u);
    EXPECT_EQ(call.filters[0].first, "JSON File");
    EXPECT_EQ(call.filters[0].second, (Patterns{{0u, "*.json"}}));
    EXPECT_EQ(call.filters[1].first, "CSV File");
    EXPECT_EQ(call.filters[1].second, (Patterns{{0u, "*.csv"}}));
    ASSERT_TRUE(call.current_filter);
    EXPECT_EQ(*call.current_filter, call.filters[0]);
  }
  EXPECT_NE(calls[0].handle_token, calls[1].handle_token);
}

TEST_F(ExportTest, CsvFilterOrCsvNameWritesCsv) {
  struct Case {
    const char* what;
    std::optional<std::string> filter;  // the filter selected in the dialog; unset: left alone
    std::string name;
    bool csv;
  };
  const Case cases[] = {
      {"CSV filter picked, suggested name kept", "CSV File", "scan_export.json", true},
      {"CSV filter picked, name without extension", "CSV File", "ergebnis", true},
      {"JSON filter left alone, name typed with .csv", std::nullopt, "liste.csv", true},
      {"no filter reported, name with .csv", "", "ohne Filter.csv", true},
      {"no filter reported, name with .json", "", "ohne Filter.json", false},
      {"JSON filter picked", "JSON File", "scan_export.json", false},
  };
  FakePortal portal(PortalBehaviour::Choose);
  ASSERT_TRUE(portal.ok());
  for (const auto& c : cases) {
    const auto path = dir / c.name;
    std::filesystem::remove(path);
    portal.set(PortalBehaviour::Choose, testing::file_uri(path.string()));
    portal.select_filter(c.filter);
    ASSERT_TRUE(run_export(*runtime, kFindings)) << c.what;
    EXPECT_EQ(testing::read_file(path), c.csv ? export_csv(kFindings) : export_json(kFindings))
        << c.what;
  }
}

TEST_F(ExportTest, CsvQuotesCommasQuotesAndLineBreaksInHostNames) {
  const std::vector<ScanResult> findings = {
      {"127.0.0.1", "N/A (L3/Remote)", "a,b", 22, "OFFEN", 1},
      {"127.0.0.2", "N/A (L3/Remote)", "der \"Name\"", 80, "OFFEN", 2},
      {"::1", "N/A (L3/Remote)", "zwei\r\nZeilen\nund mehr", 443, "OFFEN", 3},
      {"127.0.0.3", "N/A (L3/Remote)", "Grüße — ok", 0, "ICMP PONG", 0},
  };
  const auto path = dir / "hosts.csv";
  FakePortal portal(PortalBehaviour::Choose, testing::file_uri(path.string()));
  ASSERT_TRUE(portal.ok());
  portal.select_filter("CSV File");
  ASSERT_TRUE(run_export(*runtime, findings));
  EXPECT_EQ(testing::read_file(path),
            "ip,mac,hostname,port,status,latency_ms\r\n"
            "127.0.0.1,N/A (L3/Remote),\"a,b\",22,OFFEN,1\r\n"
            "127.0.0.2,N/A (L3/Remote),\"der \"\"Name\"\"\",80,OFFEN,2\r\n"
            "::1,N/A (L3/Remote),\"zwei\r\nZeilen\nund mehr\",443,OFFEN,3\r\n"
            "127.0.0.3,N/A (L3/Remote),Grüße — ok,0,ICMP PONG,0\r\n");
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
            "--file-filter=JSON File | *.json\n--file-filter=CSV File | *.csv\n");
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
  const testing::ScopedEnv no_bus("DBUS_SESSION_BUS_ADDRESS",
                                  "unix:path=/nonexistent/selvaro-test-bus");
  TempDir empty;
  {
    testing::ScopedPath path(empty.path(), false);
    auto runtime = testing::make_runtime();
    EXPECT_TRUE(run_export(*runtime, kFindings));
    runtime->shutdown();
  }
}

}  // namespace
}  // namespace selvaro

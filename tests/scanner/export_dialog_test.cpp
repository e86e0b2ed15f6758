// The export task against a fake portal on a private session bus, and against
// a stub zenity when no portal is on the bus.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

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
    {"127.0.0.1", std::nullopt, std::nullopt, NameLookup::Off, 0, FindingKind::Echo, 0},
    {"127.0.0.1", std::nullopt, std::nullopt, NameLookup::Off, 443, FindingKind::OpenPort, 2},
};

// Runs one export task to its end; false when it did not end in time.
bool run_export(Runtime& runtime, std::vector<ScanResult> results, ExportReport report = {}) {
  auto done =
      asio::co_spawn(runtime.executor(), save_file_dialog(std::move(results), std::move(report)),
                     asio::use_future);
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
    EXPECT_EQ(testing::read_file(path),
              c.csv ? export_csv(kFindings, nullptr) : export_json(kFindings))
        << c.what;
  }
}

TEST_F(ExportTest, CsvQuotesCommasQuotesAndLineBreaksInHostNames) {
  const std::vector<ScanResult> findings = {
      {"127.0.0.1", std::nullopt, "a,b", NameLookup::On, 22, FindingKind::OpenPort, 1},
      {"127.0.0.2", std::nullopt, "der \"Name\"", NameLookup::On, 80, FindingKind::OpenPort, 2},
      {"::1", std::nullopt, "zwei\r\nZeilen\nund mehr", NameLookup::On, 443, FindingKind::OpenPort,
       3},
      {"127.0.0.3", std::nullopt, "Grüße — ok", NameLookup::On, 0, FindingKind::Echo, 0},
  };
  const auto path = dir / "hosts.csv";
  FakePortal portal(PortalBehaviour::Choose, testing::file_uri(path.string()));
  ASSERT_TRUE(portal.ok());
  portal.select_filter("CSV File");
  ASSERT_TRUE(run_export(*runtime, findings));
  EXPECT_EQ(testing::read_file(path),
            "ip,mac,hostname,port,status,latency_ms,vendor,name_source,model,kind,service,tls_"
            "subject,tls_not_after,tls_days_left,tls_verified,ipv6\r\n"
            "127.0.0.1,N/A (L3/Remote),\"a,b\",22,OFFEN,1,,dns,,,,,,,,\r\n"
            "127.0.0.2,N/A (L3/Remote),\"der \"\"Name\"\"\",80,OFFEN,2,,dns,,,,,,,,\r\n"
            "::1,N/A (L3/Remote),\"zwei\r\nZeilen\nund mehr\",443,OFFEN,3,,dns,,,,,,,,\r\n"
            "127.0.0.3,N/A (L3/Remote),Grüße — ok,0,ICMP PONG,0,,dns,,,,,,,,\r\n");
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
            "--file-selection\n--save\n--confirm-overwrite\n--filename=scan_export.json\n"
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

// The files in a folder, by name.
std::vector<std::string> names_in(const std::filesystem::path& folder) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// A file size limit stands in for a full disk: writes beyond it fail (EFBIG)
// as they would with ENOSPC.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    old_signal_ = ::signal(SIGXFSZ, SIG_IGN);  // a failed write, not a killed process
    ::getrlimit(RLIMIT_FSIZE, &old_);
    rlimit limit = old_;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    ::signal(SIGXFSZ, old_signal_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit old_{};
  sighandler_t old_signal_ = SIG_DFL;
};

TEST_F(ExportTest, AFailedWriteKeepsTheOldFileWholeAndSaysSoInOneLine) {
  std::vector<ScanResult> many;
  for (int i = 0; i < 200; ++i)
    many.push_back({"198.18.0." + std::to_string(i % 250), "N/A", "host", NameLookup::On, 22,
                    FindingKind::OpenPort, 1});
  struct Case {
    const char* what;
    const char* name;
    bool csv;
  };
  const Case cases[] = {{"JSON", "voll.json", false}, {"CSV", "voll.csv", true}};
  auto ctx = std::make_shared<TaskContext>(*runtime);
  const ExportReport report{make_shared_value<std::string>(), ctx};
  for (const auto& c : cases) {
    const auto path = dir.write(c.name, "alter Inhalt\n");
    FakePortal portal(PortalBehaviour::Choose, testing::file_uri(path.string()));
    ASSERT_TRUE(portal.ok());
    const auto repaints = ctx->repaint_requests();
    {
      const FileSizeLimit full(4096);
      ASSERT_TRUE(run_export(*runtime, many, report)) << c.what;
    }
    EXPECT_EQ(testing::read_file(path), "alter Inhalt\n") << c.what << ": no truncated file";
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{c.name})
        << c.what << ": no temporary file left";
    const std::string line = report.problem->copy();
    EXPECT_EQ(line,
              export_problem_text(path.string(), std::make_error_code(std::errc::file_too_large)))
        << c.what;
    EXPECT_EQ(line.find('\n'), std::string::npos);
    EXPECT_GT(ctx->repaint_requests(), repaints) << c.what;

    // The same export with room on the disk: the whole file, and the line goes.
    ASSERT_TRUE(run_export(*runtime, many, report)) << c.what;
    EXPECT_EQ(testing::read_file(path), c.csv ? export_csv(many, nullptr) : export_json(many))
        << c.what;
    EXPECT_EQ(report.problem->copy(), "") << c.what;
    std::filesystem::remove(path);
  }
}

TEST(ExportFile, NewFilesGet0666UnderTheUmaskReplacedFilesKeepTheirModeLinksStay) {
  TempDir dir;
  const auto path = (dir / "scan_export.json").string();
  const mode_t old = ::umask(027);
  const auto error = write_export_file(path, "[]");
  ::umask(old);
  ASSERT_FALSE(error) << error.message();
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);

  ::chmod(path.c_str(), 0604);
  ASSERT_FALSE(write_export_file(path, "[1]"));
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0604u);
  EXPECT_EQ(testing::read_file(path), "[1]");

  const auto link = dir / "verweis.json";
  std::filesystem::create_symlink(path, link);
  ASSERT_FALSE(write_export_file(link.string(), "[2]"));
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(testing::read_file(path), "[2]");
}

TEST(ExportFile, UnwritablePathsFailWithoutAFile) {
  TempDir dir;
  const std::string paths[] = {(dir / "missing/scan_export.json").string(), dir.path().string(),
                               ""};
  for (const auto& p : paths) EXPECT_TRUE(write_export_file(p, "[]")) << p;
  EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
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

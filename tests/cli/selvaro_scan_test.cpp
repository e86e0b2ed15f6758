// selvaro-scan run as a child process: what it prints and how it exits.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <iterator>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "core/unique_fd.hpp"
#include "core/version.hpp"
#include "net/mac_vendors.hpp"
#include "scanner/csv_export.hpp"
#include "scanner/finding_texts.hpp"
#include "scanner/json_export.hpp"
#include "support/isolated_resolver.hpp"
#include "support/process.hpp"
#include "support/scan_fixture.hpp"
#include "support/temp_dir.hpp"

namespace selvaro {
namespace {

using namespace std::chrono_literals;

struct Output {
  std::optional<int> status;
  std::string out;
};

// Runs selvaro-scan with `args` and the shell's `redirections`; what reaches
// the shell's stdout is the output.
Output run_scan_redirected(const std::vector<std::string>& args, const std::string& redirections) {
  std::string command = "exec \"" SELVARO_SCAN "\"";
  for (const auto& a : args) command += " '" + a + "'";
  command += " " + redirections;
  auto child = testing::ChildProcess::start({"sh", "-c", command}, {}, true);
  Output result;
  result.out = child.read_all(30s);
  result.status = child.wait(30s);
  return result;
}

// Runs selvaro-scan with `args`; stdout and stderr together when `merged`.
Output run_scan(const std::vector<std::string>& args, bool merged = false) {
  return run_scan_redirected(args, merged ? "2>&1" : "2>/dev/null");
}

// A port on 127.0.0.1 where something listens, for as long as this lives.
struct Listener {
  Listener() {
    fd = UniqueFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // The port stays 0 (and the test fails) when any step fails.
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(fd.get(), 16) != 0 ||
        ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      return;
    }
    port = ntohs(addr.sin_port);
  }
  UniqueFd fd;
  std::uint16_t port = 0;
};

// Each CSV line without its latency (the field before the maker), which
// differs between runs.
std::string without_latency_column(const std::string& csv) {
  std::istringstream in(csv);
  std::string line, out;
  while (std::getline(in, line)) {
    // The latency is the sixth cell; none before it holds a comma for a
    // loopback finding.
    std::size_t latency = 0;
    for (int i = 0; i < 5; ++i) latency = line.find(',', latency) + 1;
    out += line.substr(0, latency) + line.substr(line.find(',', latency)) + "\n";
  }
  return out;
}

FindingKind kind_of(const std::string& status) {
  for (const FindingKind kind :
       {FindingKind::OpenPort, FindingKind::Echo, FindingKind::ArpOnly, FindingKind::NdpOnly}) {
    if (finding_text(kind) == status) return kind;
  }
  ADD_FAILURE() << "unknown status " << status;
  return FindingKind::OpenPort;
}

// The findings back from the export's texts.
std::vector<ScanResult> from_json(const std::string& text) {
  std::vector<ScanResult> list;
  for (const auto& o : nlohmann::json::parse(text)) {
    HostName name = host_name_from_text(o["hostname"].get<std::string>());
    list.push_back({o["ip"], mac_from_text(o["mac"].get<std::string>()), std::move(name.name),
                    name.lookup, o["port"], kind_of(o["status"]), 0});
  }
  return list;
}

TEST(SelvaroScan, PrintsTheTabsExportOfTheSameFindingsInBothFormats) {
  Listener open;
  ASSERT_NE(open.port, 0);
  const std::string ports = std::to_string(open.port) + ",1";

  testing::ScanFixture tab;
  tab.start("127.0.0.1", ports, {});
  ASSERT_TRUE(tab.wait_idle());
  const auto findings = testing::without_latency(tab.results());
  ASSERT_EQ(findings.size(), 1u);
  EXPECT_EQ(findings[0].port, open.port);

  // The program reads the installed registry for its CSV, as the tab does.
  const auto vendors = MacVendors::load(ieee_data_folders());
  const auto csv = run_scan({"--format", "csv", "--no-icmp", "--no-rdns", "127.0.0.1", ports});
  EXPECT_EQ(csv.status, 0);
  EXPECT_EQ(without_latency_column(csv.out),
            without_latency_column(export_csv(findings, &vendors)));

  const auto json = run_scan({"--no-icmp", "--no-rdns", "127.0.0.1", ports});
  EXPECT_EQ(json.status, 0);
  EXPECT_EQ(from_json(json.out), findings);
  EXPECT_EQ(json.out.back(), ']') << "the export's bytes end without a line feed";
}

TEST(SelvaroScan, ExitStatusTellsUsageErrorsFromScansThatCannotStart) {
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* says;  // on stderr
  };
  const Case cases[] = {
      {{"--help"}, 0, "usage: selvaro-scan"},
      {{"--version"}, 0, "selvaro "},
      {{"--version", "--fast"}, 2, "unknown option --fast"},
      {{}, 2, "usage: selvaro-scan"},
      {{"127.0.0.1"}, 2, "TARGET and PORTS needed"},
      {{"--format", "xml", "127.0.0.1", "80"}, 2, "unknown format xml"},
      {{"--fast", "127.0.0.1", "80"}, 2, "unknown option --fast"},
      {{"10.0.0.0/7", "80"}, 1, "Kein gültiges Ziel: \"10.0.0.0/7\""},
      // An entry that is no port is refused, not dropped: the scan would
      // cover fewer ports than asked for.
      {{"127.0.0.1", "http, 99999"}, 2, "PORTS entry \"http\" is no port"},
      {{"127.0.0.1", "22,8o"}, 2, "PORTS entry \"8o\" is no port"},
      {{"--no-icmp", "127.0.0.1", "22, 65536"}, 2, "PORTS entry \"65536\" is no port"},
      {{"--no-icmp", "127.0.0.1", ""}, 1, "Keine gültigen Ports"},
      {{"--no-icmp", "127.0.0.1", " , "}, 1, "Keine gültigen Ports"},
      {{"--max-findings", "0", "127.0.0.1", "80"}, 2, "--max-findings needs a number"},
      {{"--max-findings=2x", "127.0.0.1", "80"}, 2, "--max-findings needs a number"},
      // --list follows the scan's rule: no address is a run that cannot start.
      {{"--list", "10.0.0.0/7"}, 1, "Kein gültiges Ziel: \"10.0.0.0/7\""},
      {{"--list", ""}, 1, "Kein Ziel angegeben"},
  };
  std::vector<Case> all(std::begin(cases), std::end(cases));
  // A name reaches the resolver: only where lookups stay on the machine.
  if (testing::resolver_isolated()) {
    all.push_back({{"bad-target.invalid", "80"}, 1, "Kein gültiges Ziel: \"bad-target.invalid\""});
  }
  for (const auto& c : all) {
    const auto r = run_scan(c.args, true);
    std::string joined;
    for (const auto& a : c.args) joined += a + " ";
    EXPECT_EQ(r.status, c.status) << joined << "\n" << r.out;
    EXPECT_NE(r.out.find(c.says), std::string::npos) << joined << "\n" << r.out;
  }
}

// --version prints the project's version alone, on stdout, and scans nothing
// even beside a target.
TEST(SelvaroScan, VersionPrintsTheProgramsNameAndVersionOnly) {
  const std::string line = std::string(kVersionLine) + "\n";
  EXPECT_TRUE(std::regex_match(line, std::regex("selvaro [0-9]+\\.[0-9]+\\.[0-9]+\n"))) << line;
  const std::vector<std::string> cases[] = {
      {"--version"},
      {"--version", "--no-icmp", "127.0.0.1", "1"},
      {"--format", "csv", "127.0.0.1", "1", "--version"},
  };
  for (const auto& args : cases) {
    const auto r = run_scan(args, true);  // stderr too: it must say nothing else
    EXPECT_EQ(r.status, 0) << args.back();
    EXPECT_EQ(r.out, line) << args.back();
  }
}

// Output that never arrived is a failure with its reason, for a scan and for
// a list alike: a script must not take an empty file for "nothing found".
TEST(SelvaroScan, OutputThatCannotBeWrittenExitsOneWithTheReason) {
  const std::vector<std::string> cases[] = {
      {"--no-icmp", "--no-rdns", "127.0.0.1", "1"},
      {"--format", "csv", "--no-icmp", "--no-rdns", "127.0.0.1", "1"},
      {"--list", "127.0.0.1"},
      {"--list", "127.0.0.0/22"},  // more than one buffer full
  };
  for (const auto& args : cases) {
    // Stderr to the captured pipe, stdout to a device that is always full.
    const auto r = run_scan_redirected(args, "2>&1 >/dev/full");
    EXPECT_EQ(r.status, 1) << args.back() << "\n" << r.out;
    EXPECT_NE(r.out.find("cannot write the output: No space left on device"), std::string::npos)
        << r.out;
  }
  // The same lists written where they fit still succeed.
  EXPECT_EQ(run_scan({"--list", "127.0.0.1"}).status, 0);
  // The help's own range example; --list sends nothing.
  const auto range = run_scan({"--list", "198.18.0.1-4"});
  EXPECT_EQ(range.status, 0);
  EXPECT_EQ(range.out, "198.18.0.1\n198.18.0.2\n198.18.0.3\n198.18.0.4\n");
}

// A run cut at the findings limit prints the findings up to there, says so on
// stderr and exits with a status of its own.
TEST(SelvaroScan, AScanCutAtTheFindingsLimitSaysSoAndExitsThree) {
  Listener open;
  ASSERT_NE(open.port, 0);
  const std::string port = std::to_string(open.port);
  // The same open port four times: four findings, the limit cuts at two.
  const std::string ports = port + "," + port + "," + port + "," + port;
  testing::TempDir dir;
  const auto errors = dir.path() / "stderr";
  const auto cut =
      run_scan_redirected({"--max-findings", "2", "--no-icmp", "--no-rdns", "127.0.0.1", ports},
                          "2>'" + errors.string() + "'");
  EXPECT_EQ(cut.status, 3);
  EXPECT_EQ(from_json(cut.out).size(), 2u) << cut.out;
  EXPECT_NE(testing::read_file(errors).find("findings limit of 2 reached"), std::string::npos)
      << testing::read_file(errors);

  // Below the limit the run ends as ever.
  const auto whole =
      run_scan_redirected({"--max-findings", "5", "--no-icmp", "--no-rdns", "127.0.0.1", ports},
                          "2>'" + errors.string() + "'");
  EXPECT_EQ(whole.status, 0);
  EXPECT_EQ(from_json(whole.out).size(), 4u) << whole.out;
  EXPECT_EQ(testing::read_file(errors), "");
}

}  // namespace
}  // namespace selvaro

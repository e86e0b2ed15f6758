// selvaro-scan run as a child process: what it prints and how it exits.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "core/unique_fd.hpp"
#include "net/mac_vendors.hpp"
#include "scanner/csv_export.hpp"
#include "scanner/json_export.hpp"
#include "support/isolated_resolver.hpp"
#include "support/process.hpp"
#include "support/scan_fixture.hpp"

namespace selvaro {
namespace {

using namespace std::chrono_literals;

struct Output {
  std::optional<int> status;
  std::string out;
};

// Runs selvaro-scan with `args`; stdout and stderr together when `merged`.
Output run_scan(const std::vector<std::string>& args, bool merged = false) {
  std::string command = "exec \"" SELVARO_SCAN "\"";
  for (const auto& a : args) command += " '" + a + "'";
  command += merged ? " 2>&1" : " 2>/dev/null";
  auto child = testing::ChildProcess::start({"sh", "-c", command}, {}, true);
  Output result;
  result.out = child.read_all(30s);
  result.status = child.wait(30s);
  return result;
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
    const auto vendor = line.rfind(',');
    const auto latency = line.rfind(',', vendor - 1);
    out += line.substr(0, latency) + line.substr(vendor) + "\n";
  }
  return out;
}

std::vector<ScanResult> from_json(const std::string& text) {
  std::vector<ScanResult> list;
  for (const auto& o : nlohmann::json::parse(text)) {
    list.push_back({o["ip"], o["mac"], o["hostname"], o["port"], o["status"], 0});
  }
  return list;
}

TEST(SelvaroScan, PrintsTheTabsExportOfTheSameFindingsInBothFormats) {
  Listener open;
  ASSERT_NE(open.port, 0);
  const std::string ports = std::to_string(open.port) + ",1";

  testing::ScanFixture tab;
  tab.start("127.0.0.1", ports, false, false);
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
      {{}, 2, "usage: selvaro-scan"},
      {{"127.0.0.1"}, 2, "TARGET and PORTS needed"},
      {{"--format", "xml", "127.0.0.1", "80"}, 2, "unknown format xml"},
      {{"--fast", "127.0.0.1", "80"}, 2, "unknown option --fast"},
      {{"10.0.0.0/7", "80"}, 1, "Kein gültiges Ziel: \"10.0.0.0/7\""},
      {{"127.0.0.1", "http, 99999"}, 1, "Keine gültigen Ports: \"http, 99999\""},
      {{"--no-icmp", "127.0.0.1", ""}, 1, "Keine gültigen Ports"},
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

}  // namespace
}  // namespace selvaro

#include "scanner/scan_changes.hpp"
#include "scanner/service_cells.hpp"

#include <gtest/gtest.h>

#include "scanner/scan_progress.hpp"
#include "support/memory_history.hpp"
#include "support/netns.hpp"
#include "support/scan_fixture.hpp"

namespace selvaro {
namespace {

using namespace std::chrono_literals;

constexpr const char* kMacA = "02:00:00:00:00:0a";
constexpr const char* kMacB = "02:00:00:00:00:0b";

constexpr auto kUnknownMac = std::nullopt;

// Hosts whose reverse lookup found no name.
ScanResult open(std::string ip, std::uint16_t port, std::optional<std::string> mac = kMacA) {
  return {
      std::move(ip), std::move(mac), std::nullopt, NameLookup::On, port, FindingKind::OpenPort, 1};
}
ScanResult pong(std::string ip, std::optional<std::string> mac = kMacA) {
  return {std::move(ip), std::move(mac), std::nullopt, NameLookup::On, 0, FindingKind::Echo, 1};
}

// The findings of one run against the inventory of the last: which rows are
// marked and what the end line counts. Port 9 was tried only now, port 7
// only last time; the echo both times.
TEST(ScanChanges, MarksExactlyWhatChanged) {
  const std::vector<ScanResult> last = {
      pong("198.18.0.1"),           open("198.18.0.1", 22), open("198.18.0.2", 22),
      open("198.18.0.3", 22),       open("198.18.0.4", 7),  pong("198.18.0.5", kUnknownMac),
      open("198.18.0.6", 22, kMacB)};
  const ScanInventory inventory = inventory_of("198.18.0.0/24", 1000, {22, 80, 7}, true, last);
  const PreviousScan previous(inventory, {22, 80, 9}, true);

  struct Row {
    ScanResult finding;
    FindingMark mark;
  };
  const std::vector<Row> now = {
      {pong("198.18.0.1"), {}},
      {open("198.18.0.1", 22), {}},
      {open("198.18.0.1", 80), {true, false, {}}},            // newly open on a known host
      {open("198.18.0.1", 9), {}},                            // port 9 was not tried last time
      {open("198.18.0.3", 22, kMacB), {false, true, kMacA}},  // another device at that address
      {pong("198.18.0.5", kMacB), {}},  // no hardware address known last time: nothing to compare
      {open("198.18.0.6", 22, kUnknownMac), {}},
      {open("198.18.0.7", 22), {true, false, {}}},  // a new host
      {open("198.18.0.8", 9), {}},                  // only on a port not tried last time
      // 198.18.0.2 vanished; 198.18.0.4 answered only on port 7, not tried now.
  };
  std::vector<ScanResult> findings;
  for (const Row& row : now) {
    EXPECT_EQ(mark_finding(previous, row.finding), row.mark)
        << row.finding.ip << " " << row.finding.port;
    findings.push_back(row.finding);
  }

  const ScanChanges changes = compare_scans(previous, findings);
  EXPECT_EQ(changes.new_hosts, std::vector<std::string>{"198.18.0.7"});
  EXPECT_EQ(changes.new_ports, std::vector<std::string>{"198.18.0.1 Port 80"});
  EXPECT_EQ(changes.vanished_hosts, std::vector<std::string>{"198.18.0.2"});
  EXPECT_TRUE(changes.closed_ports.empty());
  EXPECT_EQ(changes.mac_changes,
            std::vector<std::string>{"198.18.0.3: 02:00:00:00:00:0b (zuvor 02:00:00:00:00:0a)"});
  EXPECT_EQ(changes_line(changes, 1000 + 2 * 3600 + 5),
            "Seit dem letzten Scan (vor 2 Std.): 2 neu, 1 verschwunden, 1 MAC geändert");
  EXPECT_EQ(changes_details(changes),
            (std::vector<std::string>{"Neu: 198.18.0.7", "Neu offen: 198.18.0.1 Port 80",
                                      "Verschwunden: 198.18.0.2",
                                      "MAC geändert: 198.18.0.3: 02:00:00:00:00:0b (zuvor "
                                      "02:00:00:00:00:0a)"}));
  EXPECT_EQ(changes_line(compare_scans(PreviousScan(inventory, {22, 80, 7}, true), last), 1030),
            "Seit dem letzten Scan (vor 30 s): keine Änderungen");
}

TEST(ScanChanges, InventoryFileRoundTripAndCaps) {
  std::vector<ScanResult> findings = {pong("::1", "00:00:00:00:00:00"), open("::1", 443),
                                      open("::1", 22), open("198.18.0.2", 22)};
  findings[1].hostname = "ein \"Name\"";
  const ScanInventory inv = inventory_of("::1, x", 42, {443, 22, 1, 2, 3}, true, findings);
  EXPECT_EQ(inv.ports_tried, (std::vector<std::uint16_t>{1, 2, 3, 22, 443}));
  ASSERT_EQ(inv.hosts.size(), 2u);
  EXPECT_EQ(inv.hosts[0].ports, (std::vector<std::uint16_t>{22, 443}));
  EXPECT_TRUE(inv.hosts[0].echo);
  const std::string text = inventory_json(inv);
  EXPECT_NE(text.find("[[1,3],[22,22],[443,443]]"), std::string::npos) << text;
  EXPECT_EQ(parse_inventory(text), inv);
  for (const std::string& bad :
       std::vector<std::string>{"", "{}", "[1]", "{\"version\":2}", std::string(100, '['),
                                text.substr(0, text.size() / 2)}) {
    EXPECT_FALSE(parse_inventory(bad)) << bad;
  }

  // More hosts than an inventory keeps: the rest is dropped, the inventory
  // says so, and nobody beyond it is called new next time.
  std::vector<ScanResult> many;
  for (std::size_t i = 0; i <= kInventoryMaxHosts; ++i) many.push_back(open(std::to_string(i), 22));
  const ScanInventory cut = inventory_of("big", 1, {22}, false, many);
  EXPECT_EQ(cut.hosts.size(), kInventoryMaxHosts);
  EXPECT_FALSE(cut.complete);
  const PreviousScan previous(cut, {22}, false);
  EXPECT_FALSE(mark_finding(previous, many.back()).is_new);
  EXPECT_TRUE(compare_scans(previous, many).new_hosts.empty());
}

ScanResult said(ScanResult r, NameSource source, std::string name, std::string model = {},
                std::string kind = {}) {
  r.device.names = {{source, std::move(name), {}}};
  r.device.model = std::move(model);
  r.device.kind = std::move(kind);
  return r;
}

// What the devices said of themselves is kept with the inventory, and the
// lines of the next run name the hosts by their names: as they are called
// now, else as they were called last time.
TEST(ScanChanges, DeviceFactsAreKeptAndNameTheHosts) {
  ScanResult reverse_named = open("198.18.0.6", 22);
  reverse_named.hostname = "nas.lan";
  const std::vector<ScanResult> last = {
      said(open("198.18.0.5", 631), NameSource::Mdns, "drucker-buero.local", "LaserJet M404",
           "printer"),
      reverse_named, open("198.18.0.7", 22),
      said(open("198.18.0.8", 22), NameSource::Netbios, "BUERO-PC")};
  const ScanInventory inventory = inventory_of("198.18.0.0/24", 1000, {22, 80, 631}, false, last);
  ASSERT_EQ(inventory.hosts.size(), 4u);
  EXPECT_EQ(inventory.hosts[0].device_name, "drucker-buero.local");
  EXPECT_EQ(inventory.hosts[0].name_source, NameSource::Mdns);
  EXPECT_EQ(inventory.hosts[0].model, "LaserJet M404");
  EXPECT_EQ(inventory.hosts[0].kind, "printer");
  EXPECT_EQ(inventory.hosts[3].name_source, NameSource::Netbios);
  const std::string text = inventory_json(inventory);
  EXPECT_NE(text.find(R"("device_name":"drucker-buero.local","echo":false,"ip":"198.18.0.5",)"
                      R"("kind":"printer","mac":"02:00:00:00:00:0a","model":"LaserJet M404",)"
                      R"("name":"N/A","name_source":"mdns","ports":[631]})"),
            std::string::npos)
      << text;
  const auto kept = parse_inventory(text);
  ASSERT_TRUE(kept);
  EXPECT_EQ(*kept, inventory);
  const std::pair<std::string, std::string> damages[] = {
      {R"("kind":"printer")", R"("kind":7)"},
      {R"("name_source":"mdns")", R"("name_source":"mdns?")"},
      {R"("model":"LaserJet M404")", R"("model":null)"},
  };
  for (const auto& [good, bad] : damages) {
    std::string damaged = text;
    damaged.replace(damaged.find(good), good.size(), bad);
    EXPECT_FALSE(parse_inventory(damaged)) << bad;
  }

  const PreviousScan previous(*kept, {22, 80, 631}, false);
  ScanResult nas_now = open("198.18.0.6", 80);
  nas_now.hostname = "nas.lan";
  const std::vector<ScanResult> now = {
      nas_now,
      open("198.18.0.7", 22),
      open("198.18.0.7", 80),
      open("198.18.0.8", 22, kMacB),  // its name has not come this time
      open("198.18.0.9", 22),         // its name came with its second row
      said(open("198.18.0.9", 80), NameSource::Upnp, "Wohnzimmer TV"),
  };
  const ScanChanges changes = compare_scans(previous, now);
  EXPECT_EQ(changes.new_hosts, std::vector<std::string>{"Wohnzimmer TV (198.18.0.9)"});
  EXPECT_EQ(changes.new_ports,
            (std::vector<std::string>{"nas.lan (198.18.0.6) Port 80", "198.18.0.7 Port 80"}));
  EXPECT_EQ(changes.closed_ports, std::vector<std::string>{"nas.lan (198.18.0.6) Port 22"});
  EXPECT_EQ(changes.vanished_hosts, std::vector<std::string>{"drucker-buero.local (198.18.0.5)"});
  EXPECT_EQ(changes.mac_changes,
            std::vector<std::string>{"BUERO-PC (198.18.0.8): 02:00:00:00:00:0b (zuvor "
                                     "02:00:00:00:00:0a)"});
}

// Hosts that said nothing of themselves are written as before the devices
// had a say, byte for byte.
TEST(ScanChanges, AnInventoryWithoutDeviceFactsIsWrittenAsBefore) {
  const ScanInventory inventory =
      inventory_of("198.18.0.0/24", 7, {22, 80}, true,
                   {pong("198.18.0.1", kUnknownMac), open("198.18.0.2", 22, "02:00:00:00:00:02")});
  EXPECT_EQ(
      inventory_json(inventory),
      R"x({"complete":true,"echo_tried":true,"hosts":[)x"
      R"x({"echo":true,"ip":"198.18.0.1","mac":"N/A (L3/Remote)","name":"N/A","ports":[]},)x"
      R"x({"echo":false,"ip":"198.18.0.2","mac":"02:00:00:00:00:02","name":"N/A","ports":[22]}],)x"
      R"x("ports_tried":[[22,22],[80,80]],"target":"198.18.0.0/24","time":7,"version":1})x"
      "\n");
}

ScanResult served(ScanResult r, std::optional<std::string> greeting,
                  std::optional<std::int64_t> not_after = std::nullopt) {
  ServiceInfo info;
  info.greeting = std::move(greeting);
  if (not_after) {
    info.tls = TlsFacts{};
    info.tls->not_after = *not_after;
    info.tls->days_left = 47;  // changes by the day: never kept
  }
  r.service = std::move(info);
  return r;
}

constexpr std::int64_t kCertEnd = 1'799'020'800;     // 2027-01-04 UTC
constexpr std::int64_t kRenewedEnd = 1'833'148'800;  // 2028-02-03 UTC

// Services are kept per open port as their texts (a certificate by its end,
// never by its days left) and read back; a file of such hosts refuses what
// is not a list of services of the host's ports.
TEST(ScanChanges, ServicesAreKeptPerPort) {
  const ScanInventory inventory = inventory_of(
      "198.18.0.0/24", 7, {22, 443}, false,
      {served(open("198.18.0.2", 443), std::nullopt, kCertEnd),
       served(open("198.18.0.2", 22), "SSH-2.0-OpenSSH_9.2p1"), open("198.18.0.3", 22)});
  ASSERT_EQ(inventory.hosts.size(), 2u);
  EXPECT_EQ(inventory.hosts[0].services,
            (std::vector<PortService>{{22, "OpenSSH 9.2"}, {443, "TLS", kCertEnd}}));
  EXPECT_TRUE(inventory.hosts[1].services.empty());
  const std::string text = inventory_json(inventory);
  EXPECT_NE(text.find(R"("services":[[22,"OpenSSH 9.2"],[443,"TLS",1799020800]])"),
            std::string::npos)
      << text;
  EXPECT_EQ(parse_inventory(text), inventory);
  const std::string kept = R"("services":[[22,"OpenSSH 9.2"],[443,"TLS",1799020800]])";
  for (const char* bad :
       {R"("services":[[80,"nginx"]])", R"("services":[[443,"TLS"],[22,"x"]])",
        R"("services":[[22,"a"],[22,"b"]])", R"("services":[[22]])", R"("services":[[22,1]])",
        R"("services":[[443,"TLS","x"]])", R"("services":{})"}) {
    std::string damaged = text;
    damaged.replace(damaged.find(kept), kept.size(), bad);
    EXPECT_FALSE(parse_inventory(damaged)) << bad;
  }
}

// What changed in the services of ports open both times: a table of the
// last run's and this run's answer on one port.
TEST(ScanChanges, ServiceChangesOfPortsOpenBothTimes) {
  struct Case {
    const char* what;
    std::optional<std::string> before, now;  // null: the run did not ask
    std::optional<std::int64_t> cert_before, cert_now;
    std::vector<std::string> lines;
  };
  const std::string ssh92 = "SSH-2.0-OpenSSH_9.2p1", ssh96 = "SSH-2.0-OpenSSH_9.6p1";
  const std::vector<Case> cases = {
      {"a new version",
       ssh92,
       ssh96,
       {},
       {},
       {"nas.local (198.18.0.5) 22: OpenSSH 9.2 → OpenSSH 9.6"}},
      {"the same", ssh92, ssh92, {}, {}, {}},
      {"not asked now", ssh92, std::nullopt, {}, {}, {}},
      {"not asked last time", std::nullopt, ssh96, {}, {}, {}},
      {"a renewed certificate",
       "",
       "",
       kCertEnd,
       kRenewedEnd,
       {"nas.local (198.18.0.5) 22: Zertifikat erneuert (gültig bis 03.02.2028)"}},
      {"the same certificate", "", "", kCertEnd, kCertEnd, {}},
      {"an older certificate", "", "", kRenewedEnd, kCertEnd, {}},
  };
  const auto row = [](const std::optional<std::string>& greeting,
                      std::optional<std::int64_t> not_after) {
    ScanResult r = open("198.18.0.5", 22);
    r.hostname = "nas.local";
    if (!greeting && !not_after) return r;
    // "": a service known only by its certificate.
    return served(r, greeting && !greeting->empty() ? greeting : std::nullopt, not_after);
  };
  for (const Case& c : cases) {
    const ScanInventory last = inventory_of("t", 1000, {22}, false, {row(c.before, c.cert_before)});
    const std::vector<ScanResult> now = {row(c.now, c.cert_now)};
    const ScanChanges changes = compare_scans(PreviousScan(last, {22}, false), now);
    EXPECT_EQ(changes.service_changes, c.lines) << c.what;
    if (c.lines.empty()) {
      EXPECT_EQ(changes_line(changes, 1030), "Seit dem letzten Scan (vor 30 s): keine Änderungen")
          << c.what;
    } else {
      EXPECT_EQ(changes_line(changes, 1030),
                "Seit dem letzten Scan (vor 30 s): 0 neu, 0 verschwunden, 0 MAC geändert, 1 "
                "Dienst geändert")
          << c.what;
      EXPECT_EQ(changes_details(changes),
                std::vector<std::string>{"Dienst geändert: " + c.lines[0]})
          << c.what;
    }
  }
  ScanChanges two;
  two.service_changes = {"a", "b"};
  EXPECT_EQ(changes_line(two, 0),
            "Seit dem letzten Scan (vor 0 s): 0 neu, 0 verschwunden, 0 MAC geändert, 2 Dienste "
            "geändert");
  EXPECT_EQ(utc_date_text(0), "01.01.1970");
  EXPECT_EQ(utc_date_text(kRenewedEnd + 86399), "03.02.2028");
}

TEST(ScanChanges, EndLineTexts) {
  struct Case {
    ScanEnd end;
    const char* text;
  };
  const std::vector<Case> cases = {
      {{false, 2048, 2049, 1100ms, 0, {}, false, {}},
       "Scan beendet: 2048 Hosts, 2049 Funde in 1,1 s"},
      {{true, 1, 1, 40ms, 0, {}, false, {}}, "Scan abgebrochen: 1 Host, 1 Fund in 0,0 s"},
      {{false, 65536, 0, 125s, 0, {}, false, {}},
       "Scan beendet: 65.536 Hosts, 0 Funde in 2 Min. 5 s"},
      {{true, 12, 3, 3725s, 0, {}, false, {}},
       "Scan abgebrochen: 12 Hosts, 3 Funde in 1 Std. 2 Min."},
  };
  for (const Case& c : cases) EXPECT_EQ(end_line_text(c.end), c.text);
  EXPECT_EQ(age_text(59), "vor 59 s");
  EXPECT_EQ(age_text(600), "vor 10 Min.");
  EXPECT_EQ(age_text(std::int64_t{3} * 86400), "vor 3 Tagen");
}

using testing::MemoryHistory;

// Two real scans of loopback hosts: between them a listener opens on a known
// host, a host goes away, a new one comes, and the kept hardware address of
// one host is changed (as when a device is replaced). The second run marks
// exactly those while its findings arrive and counts them at its end; the
// first run marks nothing.
TEST(ScanChanges, SecondScanMarksWhatChanged) {
  auto one = testing::listen_tcp_here("127.0.0.1");
  const auto two = testing::listen_tcp_here("127.0.0.2", one.port());
  auto three = testing::listen_tcp_here("127.0.0.3", one.port());
  ASSERT_TRUE(one.valid() && two.valid() && three.valid());
  const std::uint16_t port = one.port();
  // Bound now, listening only before the second scan: until then the first
  // scan finds them closed, and no other test's connection can take either
  // port as its source port meanwhile.
  auto newly_open = testing::bind_tcp_here("127.0.0.1");
  auto fresh = testing::bind_tcp_here("127.0.0.4", port);
  ASSERT_TRUE(newly_open.valid() && fresh.valid());
  const std::uint16_t second = newly_open.port();
  const std::string ports = std::to_string(port) + ", " + std::to_string(second);

  testing::ScanFixture f;
  const auto history = std::make_shared<MemoryHistory>();
  f.app.history = history;
  f.start("127.0.0.1-127.0.0.4", ports, {});
  ASSERT_TRUE(f.wait_idle());
  ScanReport report = f.app.report->copy();
  EXPECT_FALSE(report.previous) << "a first scan compares with nothing";
  ASSERT_TRUE(report.end);
  EXPECT_FALSE(report.end->changes);
  EXPECT_EQ(end_line_text(*report.end).rfind("Scan beendet: 4 Hosts, 3 Funde in ", 0), 0u);
  ASSERT_EQ(history->kept.count("127.0.0.1-127.0.0.4"), 1u);
  history->kept.at("127.0.0.1-127.0.0.4").hosts.at(0).mac = "02:00:00:00:00:01";

  three = {};
  ASSERT_TRUE(newly_open.listen() && fresh.listen());
  f.start("127.0.0.1-127.0.0.4", ports, {});
  ASSERT_TRUE(f.wait_idle());
  report = f.app.report->copy();
  ASSERT_TRUE(report.previous);
  std::vector<std::string> marked;
  for (const ScanResult& r : f.results()) {
    const FindingMark mark = mark_finding(*report.previous, r);
    if (mark.is_new) marked.push_back("neu " + r.ip + ":" + std::to_string(r.port));
    if (mark.mac_changed) marked.push_back("MAC " + r.ip + " " + mark.previous_mac);
  }
  EXPECT_EQ(marked,
            (std::vector<std::string>{
                "MAC 127.0.0.1 02:00:00:00:00:01", "neu 127.0.0.1:" + std::to_string(second),
                "MAC 127.0.0.1 02:00:00:00:00:01", "neu 127.0.0.4:" + std::to_string(port)}));
  ASSERT_TRUE(report.end && report.end->changes);
  EXPECT_EQ(report.end->changes->vanished_hosts, std::vector<std::string>{"127.0.0.3"});
  const std::string line = changes_line(*report.end->changes, report.end->time);
  EXPECT_EQ(line.substr(line.find("): ")), "): 2 neu, 1 verschwunden, 1 MAC geändert");

  // A cancelled run says so and keeps nothing.
  f.start("127.0.0.0/16", ports, {});
  cancel_scan(f.app);
  ASSERT_TRUE(f.wait_idle());
  ASSERT_TRUE(testing::wait_until([&] { return f.app.report->copy().end.has_value(); }, 5s));
  EXPECT_TRUE(f.app.report->copy().end->cancelled);
  EXPECT_EQ(history->kept.count("127.0.0.0/16"), 0u);
}

// A run cut at the findings limit never probed the hosts after the cut: it
// is not compared with the last run (which would call them vanished), and
// the last complete run stays the one the next compares with.
TEST(ScanChanges, ARunCutAtTheFindingsLimitIsNotCompared) {
  std::vector<testing::TcpListener> listeners;
  listeners.push_back(testing::listen_tcp_here("127.0.0.1"));
  const std::uint16_t port = listeners.front().port();
  for (const char* ip : {"127.0.0.2", "127.0.0.3", "127.0.0.4"})
    listeners.push_back(testing::listen_tcp_here(ip, port));
  for (const auto& l : listeners) ASSERT_TRUE(l.valid());

  testing::ScanFixture f;
  const auto history = std::make_shared<MemoryHistory>();
  f.app.history = history;
  f.start("127.0.0.1-127.0.0.4", std::to_string(port), {});
  ASSERT_TRUE(f.wait_idle());
  ASSERT_EQ(history->kept.count("127.0.0.1-127.0.0.4"), 1u);
  const auto first = history->kept.at("127.0.0.1-127.0.0.4");
  ASSERT_EQ(first.hosts.size(), 4u);

  f.app.findings_limit = 2;
  f.start("127.0.0.1-127.0.0.4", std::to_string(port), {});
  ASSERT_TRUE(f.wait_idle());
  EXPECT_TRUE(f.app.progress->copy().findings_limit_reached);
  const ScanReport report = f.app.report->copy();
  ASSERT_TRUE(report.previous) << "the table still marks against the last run";
  ASSERT_TRUE(report.end);
  EXPECT_FALSE(report.end->cancelled);
  EXPECT_EQ(report.end->findings, 2u);
  EXPECT_FALSE(report.end->changes) << "no hosts after the cut are called vanished";
  EXPECT_EQ(history->kept.at("127.0.0.1-127.0.0.4").hosts.size(), 4u);
}

}  // namespace
}  // namespace selvaro

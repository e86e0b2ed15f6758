// Scans of a small Ethernet LAN in namespaces: hardware addresses from the
// kernel's neighbour entries, their makers, and a host that hides.
#include <gtest/gtest.h>
#include <linux/neighbour.h>
#include <net/if.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <string>

#include "net/link_discovery.hpp"
#include "net/mac_vendors.hpp"
#include "net/neighbours.hpp"
#include "net/targets.hpp"
#include "scanner/csv_export.hpp"
#include "scanner/finding_texts.hpp"
#include "scanner/json_export.hpp"
#include "scanner/scan_progress.hpp"
#include "scanner/scan_run.hpp"
#include "support/memory_history.hpp"
#include "support/privileges.hpp"
#include "support/scan_fixture.hpp"
#include "support/test_lan.hpp"
#include "support/wait.hpp"

namespace selvaro {
namespace {

using testing::ScanFixture;

// The first MA-L assignment of the installed registry that no longer block
// narrows, as a hardware address text with the maker the registry names.
struct Registered {
  std::string mac;
  std::string maker;
};
std::optional<Registered> registered_address(const MacVendors& vendors) {
  for (const auto& folder : ieee_data_folders()) {
    std::ifstream in(folder / "oui.csv");
    std::string line;
    while (std::getline(in, line)) {
      if (!line.starts_with("MA-L,") || line.size() < 11) continue;
      const std::string hex = line.substr(5, 6);
      std::string mac;
      for (std::size_t i = 0; i < 6; i += 2) mac += hex.substr(i, 2) + ":";
      mac += "12:34:56";
      for (char& c : mac) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      const auto bytes = parse_mac(mac);
      if (!bytes || ((*bytes)[0] & 0x03) != 0) continue;
      const std::string maker(vendors.maker(*bytes));
      if (!maker.empty() && maker != "IEEE Registration Authority") return Registered{mac, maker};
    }
  }
  return std::nullopt;
}

const ScanResult* row_of(const std::vector<ScanResult>& rows, const std::string& ip,
                         std::uint16_t port) {
  for (const auto& r : rows)
    if (r.ip == ip && r.port == port) return &r;
  return nullptr;
}

class ScanLan : public ::testing::Test {
 public:
  void SetUp() override {
    std::string why;
    lan = testing::TestLan::create(why);
    if (!lan) GTEST_SKIP() << why;
    vendors = MacVendors::load(ieee_data_folders());
    const auto found = registered_address(vendors);
    if (!found) GTEST_SKIP() << "ieee-data is not installed";
    known = *found;
    ASSERT_TRUE(lan->add_host(kKnown, known.mac));
    ASSERT_TRUE(lan->add_host(kRandom, kRandomMac));
    ASSERT_TRUE(lan->add_host(kHiding, kHidingMac));
    ASSERT_TRUE(lan->hide_host(kHiding)) << "nft is needed in the host's namespace";
  }

  static constexpr int kKnown = 5, kRandom = 6, kHiding = 7;
  static constexpr const char* kRandomMac = "da:a1:19:00:00:06";
  static constexpr const char* kHidingMac = "00:00:5e:00:53:07";
  std::unique_ptr<testing::TestLan> lan;
  MacVendors vendors;
  Registered known;
};

TEST_F(ScanLan, HardwareAddressesMakersAndTheHidingHost) {
  const bool icmp = testing::have_raw_sockets();
  const auto open = lan->listen_tcp(kKnown, "0.0.0.0");
  ASSERT_TRUE(open.valid());
  const auto hidden_listener = lan->listen_tcp(kHiding, "0.0.0.0", open.port());
  ASSERT_TRUE(hidden_listener.valid());  // it listens, yet drops every SYN

  ScanFixture f;
  // Host 8 is absent: its address stays unresolved and gives no row.
  f.start(lan->v4(kKnown) + "-" + lan->v4(8), std::to_string(open.port()), testing::echo_if(icmp));
  ASSERT_TRUE(f.wait_idle());
  const auto rows = testing::without_latency(f.results());

  const auto at = [&](int k, std::uint16_t port) { return row_of(rows, lan->v4(k), port); };
  ASSERT_TRUE(at(kKnown, open.port()));
  EXPECT_EQ(at(kKnown, open.port())->mac, known.mac);
  if (icmp) {
    ASSERT_TRUE(at(kKnown, 0));
    EXPECT_EQ(at(kKnown, 0)->kind, FindingKind::Echo);
    EXPECT_EQ(at(kKnown, 0)->mac, known.mac);
    ASSERT_TRUE(at(kRandom, 0));
    EXPECT_EQ(at(kRandom, 0)->kind, FindingKind::Echo);
  } else {
    // Its closed port's refusal is its only answer but the neighbour's.
    ASSERT_TRUE(at(kRandom, 0));
    EXPECT_EQ(at(kRandom, 0)->kind, FindingKind::ArpOnly);
  }
  EXPECT_EQ(at(kRandom, 0)->mac, kRandomMac);
  EXPECT_EQ(testing::of_ip(rows, lan->v4(kRandom)).size(), 1u);
  EXPECT_EQ(testing::of_ip(rows, lan->v4(kHiding)),
            (std::vector<ScanResult>{{lan->v4(kHiding), kHidingMac, std::nullopt, NameLookup::Off,
                                      0, FindingKind::ArpOnly, 0}}));
  EXPECT_TRUE(testing::of_ip(rows, lan->v4(8)).empty());
  ASSERT_TRUE(at(kHiding, 0));

  const std::string csv = export_csv(rows, &vendors);
  const auto csv_line = [](const ScanResult& r, const std::string& vendor) {
    std::string line = r.ip + ",";
    line += mac_text(r);
    line += ",Deaktiviert," + std::to_string(r.port) + ",";
    line += finding_text(r.kind);
    // After the maker: no name source, model, kind, service or IPv6 address.
    return line + ",0," + vendor + ",,,,,,,,,\r\n";
  };
  const std::string maker_cell = known.maker.find_first_of(",\"") == std::string::npos
                                     ? known.maker
                                     : "\"" + known.maker + "\"";
  EXPECT_NE(csv.find(csv_line(*at(kKnown, open.port()), maker_cell)), std::string::npos) << csv;
  EXPECT_NE(csv.find(csv_line(*at(kRandom, 0), "lokal verwaltet (zufällige Adresse)")),
            std::string::npos)
      << csv;
  EXPECT_NE(csv.find(csv_line(*at(kHiding, 0), "\"ICANN, IANA Department\"")), std::string::npos)
      << csv;
  // The JSON carries the address, and no maker.
  const std::string json = export_json(rows);
  EXPECT_NE(json.find(kHidingMac), std::string::npos);
  EXPECT_EQ(json.find("vendor"), std::string::npos);
}

TEST_F(ScanLan, TheHidingHostAnswersNeighbourDiscoveryOverIpv6) {
  ScanFixture f;
  f.start(lan->v6(kHiding), "22,80", {StepId::Echo});
  ASSERT_TRUE(f.wait_idle());
  EXPECT_EQ(testing::without_latency(f.results()),
            (std::vector<ScanResult>{{lan->v6(kHiding), kHidingMac, std::nullopt, NameLookup::Off,
                                      0, FindingKind::NdpOnly, 0}}));
}

// Two scans of the LAN; between them one host's link goes down. The kernel
// keeps its entry, but only an entry it confirmed during the run makes a
// row: the second scan calls the host vanished, while the hiding host (it
// answers address resolution only) is found both times. With the entries
// still reachable from the first scan (the kernel is asked to probe again),
// and gone stale as after a while (the kernel's own re-probe is waited for,
// which the progress row says).
void TwoScansAHostLeavesBetween(ScanLan& t, bool stale) {
  auto& lan = *t.lan;
  const auto open = lan.listen_tcp(ScanLan::kKnown, "0.0.0.0");
  ASSERT_TRUE(open.valid());
  const std::string target = lan.v4(ScanLan::kKnown) + "-" + lan.v4(ScanLan::kHiding);
  const std::string ports = std::to_string(open.port());
  const bool icmp = testing::have_raw_sockets();

  ScanFixture f;
  const auto history = std::make_shared<testing::MemoryHistory>();
  f.app.history = history;
  f.start(target, ports, testing::echo_if(icmp));
  ASSERT_TRUE(f.wait_idle());
  const auto hiding_row =
      std::vector<ScanResult>{{lan.v4(ScanLan::kHiding), ScanLan::kHidingMac, std::nullopt,
                               NameLookup::Off, 0, FindingKind::ArpOnly, 0}};
  auto rows = testing::without_latency(f.results());
  EXPECT_EQ(testing::of_ip(rows, lan.v4(ScanLan::kHiding)), hiding_row);
  ASSERT_FALSE(testing::of_ip(rows, lan.v4(ScanLan::kRandom)).empty());

  ASSERT_EQ(lan.exec_inside(ScanLan::kRandom, {"ip", "link", "set", "eth0", "down"}), 0);
  if (stale) {
    for (const int k : {ScanLan::kKnown, ScanLan::kRandom, ScanLan::kHiding})
      ASSERT_EQ(testing::run_command(
                    {"ip", "neigh", "change", lan.v4(k), "dev", lan.bridge(), "nud", "stale"}),
                0);
  }
  f.start(target, ports, testing::echo_if(icmp));
  std::string waiting;
  ASSERT_TRUE(testing::wait_until(
      [&] {
        const std::string text = progress_overlay(f.app.progress->copy());
        if (waiting.empty() && text.starts_with("Warte")) waiting = text;
        return !f.app.run.running();
      },
      std::chrono::seconds(30), {}, std::chrono::milliseconds(10)));
  rows = testing::without_latency(f.results());
  EXPECT_EQ(testing::of_ip(rows, lan.v4(ScanLan::kHiding)), hiding_row);
  EXPECT_TRUE(testing::of_ip(rows, lan.v4(ScanLan::kRandom)).empty());
  EXPECT_FALSE(testing::of_ip(rows, lan.v4(ScanLan::kKnown)).empty());
  const ScanReport report = f.app.report->copy();
  ASSERT_TRUE(report.end && report.end->changes);
  EXPECT_EQ(report.end->changes->vanished_hosts,
            std::vector<std::string>{lan.v4(ScanLan::kRandom)});
  if (stale) {
    EXPECT_EQ(waiting, "Warte auf Bestätigung von 2 Geräten durch den Kernel …");
  }
  EXPECT_EQ(f.app.progress->copy().awaiting_confirmation, 0u);
}

TEST_F(ScanLan, AHostThatLeftIsVanishedWhileItsEntryIsStillReachable) {
  TwoScansAHostLeavesBetween(*this, false);
}

TEST_F(ScanLan, AHostThatLeftIsVanishedOnceItsEntryWentStale) {
  TwoScansAHostLeavesBetween(*this, true);
}

// The kernel's neighbour entry of `address` on `dev` is REACHABLE: it was
// confirmed just now. Polled for a bounded while.
bool reachable_entry(const std::string& address, const std::string& dev) {
  NeighbourLookup neighbours;
  const auto ip = asio::ip::make_address(address);
  const int ifindex = static_cast<int>(::if_nametoindex(dev.c_str()));
  return testing::wait_until(
      [&] {
        const auto entry = neighbours.entry(ip, ifindex);
        return entry && entry->state == NUD_REACHABLE;
      },
      std::chrono::seconds(10), {}, std::chrono::milliseconds(100));
}

// A /64 cannot be counted through: on the local link its hosts are
// discovered with one echo to all nodes, plus the neighbour entries the
// kernel confirmed lately (a host that drops echo but spoke with this
// machine); a host that drops echo and stays quiet is not found. Each found
// address is then probed like any other.
TEST_F(ScanLan, AnIpv6LinkIsDiscoveredWithOneEchoToAllNodes) {
  constexpr int kQuiet = 9;
  ASSERT_TRUE(lan->add_host(kQuiet, "00:00:5e:00:53:09"));
  ASSERT_TRUE(lan->hide_host(kQuiet));
  const auto open = lan->listen_tcp(kKnown, "::");
  ASSERT_TRUE(open.valid());
  // The hiding host sends this machine a datagram (the answer is dropped
  // there): this machine's entry of it is confirmed once the kernel's
  // re-probe, sped up here, is answered.
  const std::string sysctl =
      "/proc/sys/net/ipv6/neigh/" + lan->bridge() + "/delay_first_probe_time";
  std::ofstream(sysctl) << "1";
  lan->exec_inside(kHiding, {"bash", "-c", "echo hello >/dev/udp/" + lan->host_v6() + "/9"});
  ASSERT_TRUE(reachable_entry(lan->v6(kHiding), lan->bridge()));

  struct Case {
    std::string target;
    bool link_local;
  };
  const Case cases[] = {{lan->v6(0) + "/64", false},
                        {"fe80::/64%" + lan->bridge(), true},
                        {"ff02::1%" + lan->bridge(), true}};
  for (const auto& c : cases) {
    ScanFixture f;
    f.start(c.target, std::to_string(open.port()), {});
    ASSERT_TRUE(f.wait_idle()) << c.target;
    const auto progress = f.app.progress->copy();
    ASSERT_TRUE(progress.discovery) << c.target;
    EXPECT_EQ(progress.discovery->interface, lan->bridge());
    const auto rows = testing::without_latency(f.results());
    std::map<std::string, std::vector<std::string>> by_mac;  // mac -> "ip port status"
    for (const auto& r : rows)
      by_mac[std::string(mac_text(r))].push_back(r.ip + " " + std::to_string(r.port));
    if (!c.link_local) {
      EXPECT_EQ(progress.discovery->addresses, 3u) << c.target;
      EXPECT_EQ(by_mac[known.mac],
                std::vector<std::string>{lan->v6(kKnown) + " " + std::to_string(open.port())});
      EXPECT_EQ(testing::of_ip(rows, lan->v6(kHiding)),
                (std::vector<ScanResult>{{lan->v6(kHiding), kHidingMac, std::nullopt,
                                          NameLookup::Off, 0, FindingKind::NdpOnly, 0}}));
      EXPECT_TRUE(testing::of_ip(rows, lan->v6(kQuiet)).empty());
    } else {
      // The two hosts that answer echo, from their link-local addresses.
      EXPECT_EQ(progress.discovery->addresses, 2u) << c.target;
      ASSERT_EQ(by_mac[known.mac].size(), 1u) << c.target;
      EXPECT_TRUE(by_mac[known.mac][0].starts_with("fe80::")) << by_mac[known.mac][0];
    }
    EXPECT_EQ(by_mac.count("00:00:5e:00:53:09"), 0u) << c.target;
    EXPECT_FALSE(by_mac[kRandomMac].empty()) << c.target << ": its refusal answers";
  }
}

// With "IPv6-Nachbarn" an IPv4 scan of the LAN finds its devices' IPv6
// addresses by hardware address (one echo to all nodes): in the finding and
// in the CSV's last cell. The hiding host drops echo and spoke with nobody.
TEST_F(ScanLan, AnIpv4ScanFindsTheDevicesIpv6Addresses) {
  const auto open = lan->listen_tcp(kKnown, "0.0.0.0");
  ASSERT_TRUE(open.valid());
  ScanFixture f;
  f.app.ipv6_neighbours = true;
  f.start(lan->v4(kKnown) + "-" + lan->v4(kHiding), std::to_string(open.port()), {});
  ASSERT_TRUE(f.wait_idle());
  const auto progress = f.app.progress->copy();
  ASSERT_TRUE(progress.discovery);
  EXPECT_EQ(link_discovery_text(*progress.discovery),
            "IPv6-Erkennung auf " + lan->bridge() + ": 2 Adressen");
  const auto rows = f.results();
  const auto known_row = row_of(rows, lan->v4(kKnown), open.port());
  ASSERT_TRUE(known_row);
  EXPECT_EQ(known_row->ipv6, lan->v6(kKnown));
  const auto random_rows = testing::of_ip(rows, lan->v4(kRandom));
  ASSERT_FALSE(random_rows.empty());
  EXPECT_EQ(random_rows[0].ipv6, lan->v6(kRandom));
  const auto hiding_rows = testing::of_ip(rows, lan->v4(kHiding));
  ASSERT_FALSE(hiding_rows.empty());
  EXPECT_EQ(hiding_rows[0].ipv6, "");
  const std::string csv = export_csv(rows, nullptr);
  EXPECT_NE(csv.find("," + lan->v6(kKnown) + "\r\n"), std::string::npos) << csv;
}

// An ordinary user has no raw socket: the kernel's echo socket sends the
// echo to all nodes where ping_group_range admits the user. From inside a
// host of the LAN, on a thread without capabilities.
TEST_F(ScanLan, WithoutPrivilegeTheEchoSocketDiscoversTheLink) {
  std::string wrong = "not run";
  std::vector<asio::ip::address_v6> found;
  ASSERT_TRUE(lan->run_inside(kKnown, [&] {
    if (!testing::set_ping_group_range(true)) return void(wrong = "range not set");
    if (!testing::drop_all_capabilities()) return void(wrong = "capabilities kept");
    if (testing::have_raw_sockets()) return void(wrong = "raw socket still allowed");
    const auto link = parse_link_target(lan->v6(0) + "/64%eth0");
    const auto place = link ? find_link(*link) : std::nullopt;
    if (!place) return void(wrong = "no place");
    found = discover_link(*place, *link, std::chrono::seconds(1), std::chrono::seconds(0));
    wrong.clear();
  }));
  EXPECT_EQ(wrong, "");
  std::vector<std::string> texts;
  for (const auto& a : found) texts.push_back(address_text(a));
  std::sort(texts.begin(), texts.end());
  std::vector<std::string> expected{lan->host_v6(), lan->v6(kRandom)};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(texts, expected) << "this machine and the host that answers echo";
}

TEST_F(ScanLan, AnIpv6NetworkOnNoLocalLinkIsSaidNotScanned) {
  for (const std::string target : {"fd53:4c56:ffff::/64", "fe80::/64"}) {
    ScanFixture f;
    f.start(target, "22", {});
    ASSERT_TRUE(f.wait_idle());
    const auto end = f.app.report->copy().end;
    ASSERT_TRUE(end);
    EXPECT_TRUE(end->target_problem.starts_with("Kein gültiges Ziel: \"" + target + "\" — "))
        << end->target_problem;
    EXPECT_TRUE(f.results().empty());
  }
}

}  // namespace
}  // namespace selvaro

// selvaro-scan on a LAN of namespaces with real responders: every device is
// named by what it says about itself (mDNS, NetBIOS, UPnP), a silent one is
// not, and --no-names asks nothing.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "devices/devices_store.hpp"
#include "support/lan_peers.hpp"
#include "support/process.hpp"
#include "support/tcp_service.hpp"
#include "support/test_lan.hpp"

namespace selvaro {
namespace {

using namespace std::chrono_literals;

std::vector<std::string> csv_fields(const std::string& line) {
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
        fields.back() += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        fields.back() += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      fields.emplace_back();
    } else if (c != '\r') {
      fields.back() += c;
    }
  }
  return fields;
}

// Every row of the CSV, as column name → cell.
using Row = std::map<std::string, std::string>;
std::vector<Row> csv_rows(const std::string& csv) {
  std::vector<Row> rows;
  std::vector<std::string> header;
  std::size_t start = 0;
  while (start < csv.size()) {
    const std::size_t end = std::min(csv.find('\n', start), csv.size());
    const auto fields = csv_fields(csv.substr(start, end - start));
    start = end + 1;
    if (header.empty()) {
      header = fields;
      continue;
    }
    if (fields.size() != header.size()) continue;
    Row& row = rows.emplace_back();
    for (std::size_t i = 0; i < header.size(); ++i) row[header[i]] = fields[i];
  }
  return rows;
}

// Each host's first row.
using Rows = std::map<std::string, Row>;
Rows rows_by_ip(const std::string& csv) {
  Rows rows;
  for (Row& row : csv_rows(csv)) rows.try_emplace(row["ip"], std::move(row));
  return rows;
}

std::string scan_csv(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {SELVARO_SCAN};
  argv.insert(argv.end(), args.begin(), args.end());
  auto child = testing::ChildProcess::start(argv, {}, true);
  std::string out = child.read_all(60s);
  EXPECT_EQ(child.wait(30s), 0);
  return out;
}

constexpr int kPrinter = 5, kWindows = 6, kMedia = 7, kSilent = 8;

TEST(SelvaroScanLan, NamesEveryDeviceByWhatItSaysOfItself) {
  for (const auto& missing : {testing::AvahiPeer::unavailable(), testing::NmbdPeer::unavailable(),
                              testing::MinidlnaPeer::unavailable()})
    if (missing) GTEST_SKIP() << *missing;
  std::string why;
  auto lan = testing::TestLan::create(why);
  if (!lan) GTEST_SKIP() << why;
  ASSERT_TRUE(lan->add_host(kPrinter, "00:1b:21:00:00:05"));
  ASSERT_TRUE(lan->add_host(kWindows, "00:1b:21:00:00:06"));
  ASSERT_TRUE(lan->add_host(kMedia, "00:1b:21:00:00:07"));
  ASSERT_TRUE(lan->add_host(kSilent, "00:1b:21:00:00:08"));
  testing::AvahiPeer::Options printer;
  printer.host_name = "drucker-buero";
  printer.model = "LaserJet";
  printer.printer = "HP LaserJet M404";
  const auto avahi = testing::AvahiPeer::start(*lan, kPrinter, printer, why);
  ASSERT_TRUE(avahi) << why;
  const auto nmbd = testing::NmbdPeer::start(*lan, kWindows, "BUERO-PC", "HEIM", why);
  ASSERT_TRUE(nmbd) << why;
  const auto minidlna = testing::MinidlnaPeer::start(*lan, kMedia, "Wohnzimmer TV", why);
  ASSERT_TRUE(minidlna) << why;
  // The silent host answers the probes (a port of its own) and nothing else.
  const auto open = lan->listen_tcp(kSilent, "0.0.0.0", 8200);
  ASSERT_TRUE(open.valid());

  const std::string target = lan->v4(kPrinter) + "-" + lan->v4(kSilent);
  const std::string ports = "80,631,8200";
  const std::string csv = scan_csv({"--format", "csv", "--no-rdns", target, ports});
  Rows rows = rows_by_ip(csv);
  ASSERT_EQ(rows.size(), 4u) << csv;

  auto& p = rows[lan->v4(kPrinter)];
  EXPECT_EQ(p["hostname"], "drucker-buero.local") << csv;
  EXPECT_EQ(p["name_source"], "mdns");
  EXPECT_EQ(p["model"], "HP LaserJet M404");
  EXPECT_EQ(p["kind"], "printer");
  auto& w = rows[lan->v4(kWindows)];
  EXPECT_EQ(w["hostname"], "BUERO-PC") << csv;
  EXPECT_EQ(w["name_source"], "netbios");
  auto& m = rows[lan->v4(kMedia)];
  EXPECT_EQ(m["hostname"], "Wohnzimmer TV") << csv;
  EXPECT_EQ(m["name_source"], "upnp");
  EXPECT_FALSE(m["kind"].empty());
  auto& s = rows[lan->v4(kSilent)];
  EXPECT_EQ(s["hostname"], "Deaktiviert") << csv;
  EXPECT_EQ(s["name_source"], "");
  EXPECT_EQ(s["model"], "");
  EXPECT_EQ(s["kind"], "");

  // Asked nothing, the devices name nobody.
  Rows plain = rows_by_ip(scan_csv({"--format", "csv", "--no-rdns", "--no-names", target, ports}));
  ASSERT_EQ(plain.size(), 4u);
  for (auto& [ip, row] : plain) {
    EXPECT_EQ(row["hostname"], "Deaktiviert") << ip;
    EXPECT_EQ(row["name_source"], "") << ip;
  }

  // Each run went into the device list the window shows, one device per
  // hardware address, named as the first run named it.
  DevicesStore store(devices_path_from_env());
  const auto devices = store.load();
  EXPECT_EQ(devices.size(), 4u) << store.problem();
  const auto printer_device =
      std::find_if(devices.begin(), devices.end(),
                   [](const DeviceRecord& d) { return d.mac == "00:1b:21:00:00:05"; });
  ASSERT_NE(printer_device, devices.end());
  EXPECT_EQ(printer_device->name, "drucker-buero.local");
  EXPECT_EQ(printer_device->model, "HP LaserJet M404");
}

// What answers on the open ports is asked only with --services, and
// exported in the CSV's service column.
TEST(SelvaroScanLan, ServicesAreAskedWithTheFlagOnly) {
  std::string why;
  auto lan = testing::TestLan::create(why);
  if (!lan) GTEST_SKIP() << why;
  constexpr int kHost = 9;
  ASSERT_TRUE(lan->add_host(kHost, "00:1b:21:00:00:09"));
  const auto reply = [](const char* text) {
    return [text](int fd) { (void)::send(fd, text, std::strlen(text), MSG_NOSIGNAL); };
  };
  testing::TcpService ssh(lan->listen_tcp(kHost, "0.0.0.0", 22),
                          reply("SSH-2.0-OpenSSH_9.6p1 Debian-4\r\n"));
  testing::TcpService web(lan->listen_tcp(kHost, "0.0.0.0", 80), [](int fd) {
    char request[2048];
    (void)::recv(fd, request, sizeof request, 0);
    const char page[] = "HTTP/1.1 200 OK\r\nServer: nginx/1.22.1\r\n\r\n<title>NAS</title>";
    (void)::send(fd, page, sizeof page - 1, MSG_NOSIGNAL);
  });
  const std::vector<std::string> scan = {"--format",  "csv",          "--no-rdns", "--no-names",
                                         "--no-icmp", lan->v4(kHost), "22,80"};
  auto with = scan;
  with.insert(with.begin(), "--services");
  const std::string csv = scan_csv(with);
  std::map<std::string, std::string> service_of;
  for (Row& row : csv_rows(csv)) service_of[row["port"]] = row["service"];
  EXPECT_EQ(service_of["22"], "OpenSSH 9.6") << csv;
  EXPECT_EQ(service_of["80"], "nginx 1.22") << csv;
  EXPECT_EQ(ssh.connections(), 2) << "the probe and one for the greeting";

  const int web_before = web.connections();
  const Rows plain = rows_by_ip(scan_csv(scan));
  ASSERT_EQ(plain.size(), 1u);
  EXPECT_EQ(plain.begin()->second.at("service"), "");
  EXPECT_EQ(web.connections() - web_before, 1) << "the probe's connect alone";
}

}  // namespace
}  // namespace selvaro

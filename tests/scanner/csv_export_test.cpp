#include "scanner/csv_export.hpp"

#include <gtest/gtest.h>

namespace selvaro {
namespace {

// The fixed columns, in their order.
constexpr const char* kCsvColumns =
    "ip,mac,hostname,port,status,latency_ms,vendor,name_source,model,kind,service,tls_subject,"
    "tls_not_after,tls_days_left,tls_verified,ipv6";

// A host on no link of ours; without a name, the lookup was off.
ScanResult record(std::string ip, std::optional<std::string> host, std::uint16_t port,
                  FindingKind kind, Millis latency) {
  const NameLookup lookup = host ? NameLookup::On : NameLookup::Off;
  return ScanResult{std::move(ip), std::nullopt, std::move(host), lookup, port, kind, latency};
}

TEST(CsvExport, ExactBytes) {
  struct Case {
    const char* what;
    std::vector<ScanResult> results;
    std::string bytes;
  };
  const std::string header = std::string(kCsvColumns) + "\r\n";
  const Case cases[] = {
      {"empty list: the header row alone", {}, header},
      {"plain fields stay unquoted",
       {record("127.0.0.1", std::nullopt, 0, FindingKind::Echo, 0),
        record("::1", "localhost", 443, FindingKind::OpenPort, 18446744073709551615u)},
       header + "127.0.0.1,N/A (L3/Remote),Deaktiviert,0,ICMP PONG,0,,,,,,,,,,\r\n" +
           "::1,N/A (L3/Remote),localhost,443,OFFEN,18446744073709551615,,dns,,,,,,,,\r\n"},
      {"comma",
       {record("198.18.0.1", "a,b", 22, FindingKind::OpenPort, 1)},
       header + "198.18.0.1,N/A (L3/Remote),\"a,b\",22,OFFEN,1,,dns,,,,,,,,\r\n"},
      {"double quotes are doubled",
       {record("198.18.0.1", "sagt \"hallo\"", 22, FindingKind::OpenPort, 1)},
       header + "198.18.0.1,N/A (L3/Remote),\"sagt \"\"hallo\"\"\",22,OFFEN,1,,dns,,,,,,,,\r\n"},
      {"line feed and carriage return",
       {record("198.18.0.1", "zwei\nzei\rlen", 22, FindingKind::OpenPort, 1)},
       header + "198.18.0.1,N/A (L3/Remote),\"zwei\nzei\rlen\",22,OFFEN,1,,dns,,,,,,,,\r\n"},
      {"umlauts, em dash and spaces unchanged",
       {record("198.18.0.1", " Käse — x ", 22, FindingKind::OpenPort, 1)},
       header + "198.18.0.1,N/A (L3/Remote), Käse — x ,22,OFFEN,1,,dns,,,,,,,,\r\n"},
      {"a device's IPv6 addresses in the last cell",
       {[] {
         auto r = record("198.18.0.1", "", 22, FindingKind::OpenPort, 1);
         r.ipv6 = "fd00::5 fe80::5";
         return r;
       }()},
       header + "198.18.0.1,N/A (L3/Remote),,22,OFFEN,1,,,,,,,,,,fd00::5 fe80::5\r\n"},
      {"invalid UTF-8 becomes U+FFFD",
       {record("198.18.0.1", "a\xFFz", 22, FindingKind::OpenPort, 1)},
       header + "198.18.0.1,N/A (L3/Remote),a\xEF\xBF\xBDz,22,OFFEN,1,,dns,,,,,,,,\r\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(export_csv(c.results, nullptr), c.bytes) << c.what;
}

TEST(CsvExport, CellsThatASpreadsheetWouldRunAsFormulasGetALeadingQuote) {
  struct Case {
    std::string host;
    std::string cell;
  };
  const Case cases[] = {
      {"=HYPERLINK(\"http://x\")", "\"'=HYPERLINK(\"\"http://x\"\")\""},
      {"+1+1", "'+1+1"},
      {"-2+3", "'-2+3"},
      {"@SUM(A1)", "'@SUM(A1)"},
      {"\tcmd", "'\tcmd"},
      {"\r=1", "\"'\r=1\""},
      {"a=b-c", "a=b-c"},
      {"host-1", "host-1"},
      {" =1", " =1"},
      {"", ""},
  };
  for (const auto& c : cases) {
    const auto r = record("198.18.0.1", c.host, 22, FindingKind::OpenPort, 1);
    EXPECT_EQ(export_csv({r}, nullptr),
              std::string(kCsvColumns) + "\r\n198.18.0.1,N/A (L3/Remote)," + c.cell +
                  ",22,OFFEN,1,," + (c.host.empty() ? "" : "dns") + ",,,,,,,,\r\n")
        << c.host;
  }
  // Every free text field, not only the host name (the status is one of the
  // finding kinds' fixed texts).
  EXPECT_EQ(
      export_csv({ScanResult{"=1", "+2", "-3", NameLookup::On, 0, FindingKind::Echo, 0}}, nullptr),
      std::string(kCsvColumns) +
          "\r\n'=1,'+2,'-3,0,"
          "ICMP PONG,0,,dns,,,,,,,,\r\n");
}

// What a device said of itself: its best name in `hostname` with the source
// beside the maker, its model and its kind's id; a model a spreadsheet would
// run is quoted like the rest.
TEST(CsvExport, DeviceNamesModelAndKindAfterTheVendor) {
  ScanResult printer = record("198.18.0.5", std::nullopt, 631, FindingKind::OpenPort, 2);
  printer.name_lookup = NameLookup::On;
  printer.device.names = {{NameSource::Netbios, "BUERO-DRUCKER", "HEIM"},
                          {NameSource::Mdns, "drucker-buero.local", {}}};
  printer.device.maker = "HP";
  printer.device.model = "LaserJet M404";
  printer.device.kind = "printer";
  ScanResult odd = record("198.18.0.6", "tv.lan", 80, FindingKind::OpenPort, 3);
  odd.device.names = {{NameSource::Upnp, "Wohnzimmer TV", {}}};
  odd.device.model = "=cmd";
  odd.device.kind = "media";
  ScanResult unnamed = record("198.18.0.7", std::nullopt, 0, FindingKind::Echo, 4);
  unnamed.device.names = {{NameSource::Upnp, "+Box", {}}};
  EXPECT_EQ(export_csv({printer, odd, unnamed}, nullptr),
            std::string(kCsvColumns) +
                "\r\n"
                "198.18.0.5,N/A (L3/Remote),drucker-buero.local,631,OFFEN,2,,mdns,LaserJet "
                "M404,printer,,,,,,\r\n"
                "198.18.0.6,N/A (L3/Remote),tv.lan,80,OFFEN,3,,dns,'=cmd,media,,,,,,\r\n"
                "198.18.0.7,N/A (L3/Remote),'+Box,0,ICMP PONG,4,,upnp,,,,,,,,\r\n");
}

TEST(CsvExport, FormatFollowsTheChosenFilterOrTheName) {
  struct Case {
    std::optional<std::string> filter;
    const char* path;
    ExportFormat format;
  };
  const Case cases[] = {
      {"JSON File", "/tmp/scan_export.json", ExportFormat::Json},
      {"CSV File", "/tmp/scan_export.json", ExportFormat::Csv},
      {"CSV File", "/tmp/ohne Endung", ExportFormat::Csv},
      {"JSON File", "/tmp/liste.csv", ExportFormat::Csv},
      {std::nullopt, "/tmp/liste.CSV", ExportFormat::Csv},
      {std::nullopt, "/tmp/liste.csv.json", ExportFormat::Json},
      {std::nullopt, "/tmp/csv", ExportFormat::Json},
      {"Andere", "/tmp/x", ExportFormat::Json},
  };
  for (const auto& c : cases)
    EXPECT_EQ(export_format_for(c.filter, c.path), c.format)
        << c.filter.value_or("(none)") << " " << c.path;
}

// A step's attributes get a column each after the fixed ones, in the order
// they first appear; a finding without one leaves its cell empty.
TEST(CsvExport, AttributesAfterTheFixedColumns) {
  ScanResult first = record("198.18.0.1", "a", 22, FindingKind::OpenPort, 1);
  first.attributes = {{"banner", "SSH-2.0, x"}};
  ScanResult second = record("198.18.0.2", "b", 80, FindingKind::OpenPort, 2);
  second.attributes = {{"server", "=cmd"}, {"banner", "HTTP"}};
  const ScanResult third = record("198.18.0.3", "c", 0, FindingKind::Echo, 3);
  EXPECT_EQ(export_csv({first, second, third}, nullptr),
            std::string(kCsvColumns) +
                ",banner,server\r\n"
                "198.18.0.1,N/A (L3/Remote),a,22,OFFEN,1,,dns,,,,,,,,,\"SSH-2.0, x\",\r\n"
                "198.18.0.2,N/A (L3/Remote),b,80,OFFEN,2,,dns,,,,,,,,,HTTP,'=cmd\r\n"
                "198.18.0.3,N/A (L3/Remote),c,0,ICMP PONG,3,,dns,,,,,,,,,,\r\n");
}

// What answers on a port after the device's kind: the cell's text, then the
// certificate's subject, end (UTC), days left and whether it verifies; a
// greeting a spreadsheet would run is quoted like the rest.
TEST(CsvExport, ServiceAndCertificateAfterTheKind) {
  const auto service = [](std::optional<std::string> greeting, std::optional<HttpHead> http,
                          std::optional<TlsFacts> tls) {
    ServiceInfo info;
    info.https = http && tls;
    info.greeting = std::move(greeting);
    info.http = std::move(http);
    info.tls = std::move(tls);
    return info;
  };
  const auto with_service = [](std::uint16_t port, ServiceInfo info) {
    ScanResult r = record("198.18.0.9", "nas", port, FindingKind::OpenPort, 1);
    r.service = std::move(info);
    return r;
  };
  TlsFacts nas;
  nas.subject_cn = "nas.local";
  nas.not_after = 1801656000;  // 2027-02-03 12:00 UTC
  nas.days_left = 47;
  nas.verify_error = "self-signed certificate";
  TlsFacts expired = nas;
  expired.subject_cn = "=evil";
  expired.days_left = -3;
  expired.verified = true;
  struct Case {
    const char* what;
    ScanResult row;
    const char* cells;  // from "service" to "tls_verified"
  };
  const Case cases[] = {
      {"a greeting", with_service(22, service("SSH-2.0-OpenSSH_9.2p1 Debian-2", {}, {})),
       "OpenSSH 9.2,,,,"},
      {"a web page over TLS",
       with_service(443, service({}, HttpHead{200, "nginx/1.22.1", "FRITZ!Box"}, nas)),
       "nginx 1.22,nas.local,2027-02-03,47,false"},
      {"an expired certificate alone", with_service(8443, service({}, {}, expired)),
       "TLS · abgelaufen,'=evil,2027-02-03,-3,true"},
      {"a greeting that looks like a formula",
       with_service(2323, service("=cmd|' /C calc'!A0", {}, {})), "'=cmd|' /C calc'!A0,,,,"},
      {"asked, nothing said", with_service(9, {}), ",,,,"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(export_csv({c.row}, nullptr),
              std::string(kCsvColumns) + "\r\n198.18.0.9,N/A (L3/Remote),nas," +
                  std::to_string(c.row.port) + ",OFFEN,1,,dns,,," + c.cells + ",\r\n")
        << c.what;
  }
}

}  // namespace
}  // namespace selvaro

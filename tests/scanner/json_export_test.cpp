#include "scanner/json_export.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <limits>

#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace selvaro {
namespace {

using testing::TempDir;

constexpr auto kNoMac = std::nullopt;
constexpr auto kNoName = std::nullopt;

ScanResult record(std::string ip, std::optional<std::string> mac, std::optional<std::string> host,
                  std::uint16_t port, FindingKind kind, Millis latency,
                  NameLookup lookup = NameLookup::On) {
  return ScanResult{std::move(ip), std::move(mac), std::move(host), lookup, port, kind, latency};
}

TEST(JsonExport, ExactBytes) {
  struct Case {
    const char* what;
    std::vector<ScanResult> results;
    std::string bytes;
  };
  const Case cases[] = {
      {"empty list", {}, "[]"},
      {"one record: eight lines",
       {record("127.0.0.1", kNoMac, kNoName, 80, FindingKind::OpenPort, 3, NameLookup::Off)},
       "[\n"
       "  {\n"
       "    \"ip\": \"127.0.0.1\",\n"
       "    \"mac\": \"N/A (L3/Remote)\",\n"
       "    \"hostname\": \"Deaktiviert\",\n"
       "    \"port\": 80,\n"
       "    \"status\": \"OFFEN\",\n"
       "    \"latency_ms\": 3\n"
       "  }\n"
       "]"},
      {"escapes, ICMP port 0, non-ASCII unescaped, large latency",
       {record("::1", "00:1a:2b:3c:4d:5e",
               "a\"b\\c\td\x01"
               "e",
               0, FindingKind::Echo, 0),
        record("127.0.0.2", "Ä—ö/\x7f", "\b\f\n\r\x1f", 65535, FindingKind::OpenPort,
               std::numeric_limits<Millis>::max())},
       "[\n"
       "  {\n"
       "    \"ip\": \"::1\",\n"
       "    \"mac\": \"00:1a:2b:3c:4d:5e\",\n"
       "    \"hostname\": \"a\\\"b\\\\c\\td\\u0001e\",\n"
       "    \"port\": 0,\n"
       "    \"status\": \"ICMP PONG\",\n"
       "    \"latency_ms\": 0\n"
       "  },\n"
       "  {\n"
       "    \"ip\": \"127.0.0.2\",\n"
       "    \"mac\": \"Ä—ö/\x7f\",\n"
       "    \"hostname\": \"\\b\\f\\n\\r\\u001f\",\n"
       "    \"port\": 65535,\n"
       "    \"status\": \"OFFEN\",\n"
       "    \"latency_ms\": 18446744073709551615\n"
       "  }\n"
       "]"},
      {"invalid UTF-8 becomes U+FFFD",
       {record("127.0.0.1",
               "x\xff"
               "y",
               "\xc3", 1, FindingKind::OpenPort, 1)},
       "[\n"
       "  {\n"
       "    \"ip\": \"127.0.0.1\",\n"
       "    \"mac\": \"x\xEF\xBF\xBDy\",\n"
       "    \"hostname\": \"\xEF\xBF\xBD\",\n"
       "    \"port\": 1,\n"
       "    \"status\": \"OFFEN\",\n"
       "    \"latency_ms\": 1\n"
       "  }\n"
       "]"},
  };
  for (const auto& c : cases) EXPECT_EQ(export_json(c.results), c.bytes) << c.what;
}

TEST(JsonExport, OutputParsesWithARealJsonParser) {
  TempDir dir;
  const auto path = dir / "out.json";
  const std::vector<ScanResult> results = {
      record("127.0.0.1", kNoMac, "q\"\\\t\x01ü—", 0, FindingKind::Echo, 1),
      record("::1", kNoMac, kNoName, 443, FindingKind::OpenPort, 250)};
  dir.write("out.json", export_json(results));
  auto jq = testing::ChildProcess::start({"jq", "-e", "length == 2 and .[0].port == 0", path});
  std::optional<int> status;
  if (jq.started()) status = jq.wait(std::chrono::seconds(10));
  if (!status || *status == 127) {
    auto py = testing::ChildProcess::start({"python3", "-m", "json.tool", path});
    if (!py.started()) GTEST_SKIP() << "neither jq nor python3 found";
    status = py.wait(std::chrono::seconds(20));
  }
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, 0);
}

// A step's attributes follow the fixed keys and never replace one of them.
TEST(JsonExport, AttributesAfterTheFixedKeys) {
  ScanResult r =
      record("127.0.0.1", kNoMac, kNoName, 22, FindingKind::OpenPort, 3, NameLookup::Off);
  r.attributes = {{"banner", "SSH-2.0"}, {"status", "anders"}};
  EXPECT_EQ(export_json({r}),
            "[\n"
            "  {\n"
            "    \"ip\": \"127.0.0.1\",\n"
            "    \"mac\": \"N/A (L3/Remote)\",\n"
            "    \"hostname\": \"Deaktiviert\",\n"
            "    \"port\": 22,\n"
            "    \"status\": \"OFFEN\",\n"
            "    \"latency_ms\": 3,\n"
            "    \"banner\": \"SSH-2.0\"\n"
            "  }\n"
            "]");
}

// What a device said of itself adds no key: its best name is the hostname.
TEST(JsonExport, TheHostnameIsTheBestName) {
  ScanResult r =
      record("198.18.0.5", kNoMac, kNoName, 631, FindingKind::OpenPort, 2, NameLookup::Off);
  r.device.names = {{NameSource::Netbios, "BUERO-DRUCKER", "HEIM"}};
  r.device.model = "LaserJet M404";
  r.device.kind = "printer";
  EXPECT_EQ(export_json({r}),
            "[\n"
            "  {\n"
            "    \"ip\": \"198.18.0.5\",\n"
            "    \"mac\": \"N/A (L3/Remote)\",\n"
            "    \"hostname\": \"BUERO-DRUCKER\",\n"
            "    \"port\": 631,\n"
            "    \"status\": \"OFFEN\",\n"
            "    \"latency_ms\": 2\n"
            "  }\n"
            "]");
}

}  // namespace
}  // namespace selvaro

#include "scanner/result_cells.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "platform/portal.hpp"

namespace selvaro {
namespace {

TEST(ResultCells, PortAndLatencyTexts) {
  const std::pair<std::uint16_t, const char*> ports[] = {
      {0, "ICMP"}, {1, "1"}, {22, "22"}, {80, "80"}, {8080, "8080"}, {65535, "65535"}};
  for (const auto& [port, text] : ports) EXPECT_EQ(port_cell_text(port), text) << port;

  const std::pair<Millis, const char*> latencies[] = {
      {0, "0 ms"},
      {7, "7 ms"},
      {250, "250 ms"},
      {std::numeric_limits<Millis>::max(), "18446744073709551615 ms"}};
  for (const auto& [ms, text] : latencies) EXPECT_EQ(latency_cell_text(ms), text) << ms;
}

TEST(ResultCells, BrowserUrlForWebPortsOnly) {
  struct Case {
    const char* ip;
    std::uint16_t port;
    std::optional<std::string> url;
  };
  const Case cases[] = {
      {"127.0.0.1", 80, "http://127.0.0.1:80"},
      {"127.0.0.1", 443, "https://127.0.0.1:443"},
      {"127.0.0.1", 8080, "http://127.0.0.1:8080"},
      {"::1", 80, "http://[::1]:80"},
      {"fd00::1:2", 443, "https://[fd00::1:2]:443"},
      {"fe80::1%lo", 8080, "http://[fe80::1%25lo]:8080"},
      {"127.0.0.1", 0, std::nullopt},
      {"127.0.0.1", 22, std::nullopt},
      {"127.0.0.1", 445, std::nullopt},
      {"127.0.0.1", 8443, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_web_port(c.port), c.url.has_value()) << c.port;
    EXPECT_EQ(browser_url(c.ip, c.port), c.url) << c.ip << " " << c.port;
  }
}

TEST(PortalUri, FileUriToPath) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"file:///tmp/scan_export.json", "/tmp/scan_export.json"},
      {"file:///home/u/Mein%20Export.json", "/home/u/Mein Export.json"},
      {"file:///home/u/%C3%9Cbersicht%e2%80%94neu.json", "/home/u/Übersicht—neu.json"},
      {"file://localhost/tmp/a.json", "/tmp/a.json"},
      {"FILE:///tmp/a.json", "/tmp/a.json"},
      {"file:///tmp/100%25.json", "/tmp/100%.json"},
      {"file:///tmp/a%3Fb.json", "/tmp/a?b.json"},
      {"file:///tmp/", "/tmp/"},
      {"file://otherhost/tmp/a.json", std::nullopt},
      {"http://127.0.0.1/a.json", std::nullopt},
      {"file:/tmp/a.json", std::nullopt},
      {"file://", std::nullopt},
      {"file:///tmp/a%2", std::nullopt},
      {"file:///tmp/a%zz.json", std::nullopt},
      {"file:///tmp/a%00b", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [uri, path] : cases) EXPECT_EQ(portal::path_from_file_uri(uri), path) << uri;
}

TEST(PortalUri, RequestPathFromUniqueName) {
  EXPECT_EQ(portal::request_object_path(":1.42", "selvaro_ab12"),
            "/org/freedesktop/portal/desktop/request/1_42/selvaro_ab12");
  EXPECT_EQ(portal::request_object_path(":1.2.3", "t"),
            "/org/freedesktop/portal/desktop/request/1_2_3/t");
}

}  // namespace
}  // namespace selvaro

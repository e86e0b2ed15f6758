#include "scanner/result_cells.hpp"

#include <gtest/gtest.h>

#include <limits>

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

TEST(ResultCells, LongTextsAreCutAtACharacter) {
  EXPECT_EQ(shortened("LaserJet", 8), "LaserJet");
  EXPECT_EQ(shortened("LaserJet M404", 8), "LaserJet…");
  // Counted in characters: the emoji and the umlauts stay whole.
  EXPECT_EQ(shortened("📺 Fernseher Küche", 11), "📺 Fernseher…");
  EXPECT_EQ(shortened("Grüße", 3), "Grü…");
  EXPECT_EQ(shortened("", 0), "");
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

// What answered on the port decides the scheme, on any port; a row whose
// service said nothing of HTTP goes by its port as before.
TEST(ResultCells, BrowserUrlFollowsTheServicesWebAnswer) {
  struct Case {
    const char* ip;
    std::uint16_t port;
    bool http;
    bool https;
    bool asked;  // the run looked for services
    std::optional<std::string> url;
  };
  const Case cases[] = {
      {"127.0.0.1", 8443, true, true, true, "https://127.0.0.1:8443"},
      {"127.0.0.1", 80, true, true, true, "https://127.0.0.1:80"},
      {"127.0.0.1", 443, true, false, true, "http://127.0.0.1:443"},
      {"127.0.0.1", 631, true, false, true, "http://127.0.0.1:631"},
      {"fe80::1%lo", 5000, true, false, true, "http://[fe80::1%25lo]:5000"},
      {"127.0.0.1", 22, false, false, true, std::nullopt},
      {"127.0.0.1", 80, false, false, true, "http://127.0.0.1:80"},
      {"127.0.0.1", 443, false, false, false, "https://127.0.0.1:443"},
      {"127.0.0.1", 8443, false, false, false, std::nullopt},
  };
  for (const auto& c : cases) {
    ScanResult r{c.ip, std::nullopt, std::nullopt, NameLookup::Off, c.port, FindingKind::OpenPort,
                 1};
    if (c.asked) {
      r.service = ServiceInfo{};
      if (c.http) r.service->http = HttpHead{200, "", ""};
      r.service->https = c.https;
    }
    EXPECT_EQ(browser_url(r), c.url) << c.ip << " " << c.port;
  }
}

}  // namespace
}  // namespace selvaro

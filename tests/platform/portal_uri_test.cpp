#include "platform/portal.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

namespace selvaro {
namespace {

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

#include "net/targets.hpp"

#include <gtest/gtest.h>

#include <string>

namespace selvaro {
namespace {

TEST(ParseIpStrict, AcceptsOnlyTheStandardFormsOfAWatchedHost) {
  struct Case {
    std::string text;
    const char* parsed;  // nullptr: not an address
  };
  const Case cases[] = {
      {"127.0.0.1", "127.0.0.1"},
      {"10.0.0.5", "10.0.0.5"},
      {"::1", "::1"},
      {"FE80::A", "fe80::a"},
      {"::ffff:1.2.3.4", "::ffff:1.2.3.4"},
      {"", nullptr},
      {" 10.0.0.5", nullptr},
      {"10.0.0.5 ", nullptr},
      {"10.0.0.5\t", nullptr},
      {"10.0. 0.5", nullptr},
      {"fe80::1%lo", nullptr},
      {"fe80::1%1", nullptr},
      {"::1%", nullptr},
      {"[::1]", nullptr},
      {"10.1", nullptr},
      {"127.1", nullptr},
      {"010.0.0.1", nullptr},
      {"0x7f.0.0.1", nullptr},
      {"1.2.3.4.5", nullptr},
      {"256.0.0.1", nullptr},
      {"1::2::3", nullptr},
      {"localhost", nullptr},
      {"example.org", nullptr},
      {std::string("127.0.0.1\0junk", 14), nullptr},
      {std::string(1000, '1'), nullptr},
  };
  for (const auto& c : cases) {
    const auto got = parse_ip_strict(c.text);
    if (c.parsed) {
      ASSERT_TRUE(got) << c.text;
      EXPECT_EQ(got->to_string(), c.parsed);
    } else {
      EXPECT_FALSE(got) << c.text;
    }
  }
}

}  // namespace
}  // namespace selvaro

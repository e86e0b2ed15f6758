#include "net/ports.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace selvaro {
namespace {

using Ports = std::vector<std::uint16_t>;

TEST(ParsePorts, Table) {
  struct Case {
    std::string text;
    Ports expected;
  };
  const Case cases[] = {
      {"22, 80, 443, 445, 8080", {22, 80, 443, 445, 8080}},
      {" 8080 ,+22,-1,65535,65536,x,,80,80", {8080, 22, 65535, 80, 80}},
      {"22 80", {}},
      {"22;80", {}},
      {"0", {0}},
      {"", {}},
      {",,,", {}},
      {"0080", {80}},
      {"+0", {0}},
      {"+", {}},
      {"++1", {}},
      {"1+", {}},
      {"\u00A022\u2003,\t23\n", {22, 23}},  // Unicode white space around entries
      {"99999999999999999999999", {}},
      {"000000000000000000000443", {443}},
      {"８０", {}},  // full-width digits are not ASCII digits
      {"1e2", {}},
      {"0x50", {}},
      {std::string("80\0", 3) + ",81", {81}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_ports(c.text), c.expected) << "'" << c.text << "'";
}

// The command line refuses a list with a mistyped entry; it names the first
// one, as typed without the blanks around it.
TEST(FirstInvalidPortEntry, Table) {
  struct Case {
    std::string text;
    std::optional<std::string_view> entry;
  };
  const Case cases[] = {
      {"22, 80, 443, 445, 8080", std::nullopt},
      {"22,8o", "8o"},
      {" 8080 ,+22,-1,65536", "-1"},
      {"22, 65536 ,x", "65536"},
      {"22 80", "22 80"},
      {"http, 99999", "http"},
      {"\u00A0 8o\u2003,22", "8o"},
      {"22,,80,", std::nullopt},  // empty entries hold no port to lose
      {"", std::nullopt},
      {"0080,+0", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(first_invalid_port_entry(c.text), c.entry) << "'" << c.text << "'";
}

}  // namespace
}  // namespace selvaro

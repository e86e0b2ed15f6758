#include "net/targets.hpp"

#include <gtest/gtest.h>
#include <netdb.h>
#include <sys/resource.h>

#include <optional>
#include <random>
#include <utility>

#include "support/isolated_resolver.hpp"

namespace selvaro {
namespace {

std::vector<std::string> texts(const TargetList& list) {
  std::vector<std::string> out;
  for (const auto& a : list) out.push_back(address_text(a));
  return out;
}

using Texts = std::vector<std::string>;

TEST(ParseTargets, NetworksRangesAndSingleAddresses) {
  struct Case {
    std::string target;
    Texts expected;
  };
  const Case cases[] = {
      {"10.0.0.7", {"10.0.0.7"}},
      {"  10.0.0.7 \t", {"10.0.0.7"}},
      {"\u00A010.0.0.7\u3000\u2028", {"10.0.0.7"}},  // Unicode white space
      {"10.0.0.0/31", {"10.0.0.0", "10.0.0.1"}},
      {"10.0.0.9/32", {"10.0.0.9"}},
      {"10.0.0.0/255.255.255.252", {"10.0.0.0", "10.0.0.1", "10.0.0.2", "10.0.0.3"}},
      {"10.0.0.6/255.255.255.254", {"10.0.0.6", "10.0.0.7"}},
      {"10.0.0.5/+31", {"10.0.0.4", "10.0.0.5"}},
      {"10.0.0.5/0031", {"10.0.0.4", "10.0.0.5"}},
      {"10.0.0.77/30", {"10.0.0.76", "10.0.0.77", "10.0.0.78", "10.0.0.79"}},
      {"255.255.255.254/31", {"255.255.255.254", "255.255.255.255"}},
      {"10.0.0.1-10.0.0.3", {"10.0.0.1", "10.0.0.2", "10.0.0.3"}},
      {"10.0.0.1 - 10.0.0.3", {"10.0.0.1", "10.0.0.2", "10.0.0.3"}},
      {" 10.0.0.1 -\t10.0.0.3 ", {"10.0.0.1", "10.0.0.2", "10.0.0.3"}},
      {"10.0.0.5-10.0.0.5", {"10.0.0.5"}},
      {"10.0.0.255-10.0.1.1", {"10.0.0.255", "10.0.1.0", "10.0.1.1"}},
      {"::1", {"::1"}},
      {"2001:db8::1/127", {"2001:db8::", "2001:db8::1"}},
      {"2001:DB8:0:0:0:0:0:5/126", {"2001:db8::4", "2001:db8::5", "2001:db8::6", "2001:db8::7"}},
      {"::ffff:10.0.0.1", {"::ffff:10.0.0.1"}},
      {"fe80::1/128", {"fe80::1"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(texts(parse_targets(c.target)), c.expected) << "target '" << c.target << "'";
  }
}

TEST(ParseTargets, LargeNetworksAreLazy) {
  const auto net24 = parse_targets("192.168.1.0/24");
  ASSERT_EQ(net24.size(), 256u);
  EXPECT_EQ(address_text(net24[0]), "192.168.1.0");
  EXPECT_EQ(address_text(net24[255]), "192.168.1.255");
  EXPECT_EQ(texts(parse_targets("192.168.1.77/24")), texts(net24));

  const auto net8 = parse_targets("10.1.2.3/8");
  ASSERT_EQ(net8.size(), kMaxTargetAddresses);
  EXPECT_EQ(address_text(net8[0]), "10.0.0.0");
  EXPECT_EQ(address_text(net8[net8.size() - 1]), "10.255.255.255");
  EXPECT_EQ(address_text(net8[65536 + 256 + 1]), "10.1.1.1");

  const auto v6 = parse_targets("2001:db8::ffff:ffff/104");
  ASSERT_EQ(v6.size(), kMaxTargetAddresses);
  EXPECT_EQ(address_text(v6[0]), "2001:db8::ff00:0");
  EXPECT_EQ(address_text(v6[v6.size() - 1]), "2001:db8::ffff:ffff");
  EXPECT_EQ(address_text(v6[0x1234]), "2001:db8::ff00:1234");

  const auto range = parse_targets("10.0.0.0-10.255.255.255");
  EXPECT_EQ(range.size(), kMaxTargetAddresses);
}

// Above the bound the list is empty (and costs nothing).
TEST(ParseTargets, AboveTheBoundIsEmpty) {
  for (const char* target :
       {"10.0.0.0/7", "0.0.0.0/0", "0.0.0.0-255.255.255.255", "10.0.0.0-11.0.0.0", "::/0",
        "2001:db8::/64", "2001:db8::/103", "1.2.3.4/0.0.0.0"}) {
    EXPECT_TRUE(parse_targets(target).empty()) << target;
  }
}

TEST(ParseTargets, IteratingASlash8UsesNoMemoryPerAddress) {
  rusage before{};
  ::getrusage(RUSAGE_SELF, &before);
  const auto list = parse_targets("10.0.0.0/8");
  std::uint64_t count = 0, sum = 0;
  for (const auto& a : list) {
    ++count;
    sum += a.to_v4().to_uint() & 0xFF;
  }
  rusage after{};
  ::getrusage(RUSAGE_SELF, &after);
  EXPECT_EQ(count, 16'777'216u);
  EXPECT_EQ(sum, 16'777'216u / 256 * (255 * 256 / 2));
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 16 * 1024) << "peak RSS growth in KiB";
}

TEST(ParseTargets, EmptyAndUnusableTexts) {
  for (const char* target : {"", " ", "\t\n ", "\u00A0\u2003"}) {
    EXPECT_TRUE(parse_targets(target).empty()) << "'" << target << "'";
  }
  // Embedded NUL: neither an address nor a name.
  EXPECT_TRUE(parse_targets(std::string("127.0.0.1\0x", 11)).empty());
  EXPECT_TRUE(parse_targets(std::string("localhost\0", 10)).empty());
}

// The forms without the resolver: which texts are networks or ranges at all.
TEST(ParseLiteralTarget, NotANetworkNorARange) {
  for (const char* text : {"10.0.0.0/33",
                           "10.0.0.0/",
                           "10.0.0.0/24/8",
                           "01.2.3.4",
                           "1.2.3.04",
                           "1.2.3.4/255.0.255.0",
                           "1.2.3.4/255.255.255.1",
                           "::1-::5",
                           "a,b",
                           "10.0.0.1,10.0.0.2",
                           "10.0.0.1 10.0.0.2",
                           "10.0.0.1;10.0.0.2",
                           "10.0.0.3-10.0.0.1",
                           "10.0.0.5-3",
                           "10.0.0.1-256",
                           "10.0.0.1-050",
                           "10.0.0.1-+5",
                           "10.0.0.1-5x",
                           "10.0.0.1-1.2",
                           "10.0.0.1-10.0.0.5-10.0.0.9",
                           "10.0.0.1-::1",
                           "1.2.3",
                           "1.2.3.4.5",
                           "1.2.3.256",
                           "1.2.3.1000",
                           "0x1.2.3.4",
                           "1.2.3.4/-1",
                           "1.2.3.4/+",
                           "1.2.3.4/ 24",
                           "1.2.3.4 /24",
                           "1.2.3.4/24 x",
                           "[::1]",
                           "::1%lo",
                           "fe80::1%1",
                           "::1/129",
                           "::1/255.255.255.0",
                           "1::2::3",
                           "12345::",
                           "::01.2.3.4",
                           "-",
                           "/",
                           "/24",
                           "1.2.3.4-",
                           "-1.2.3.4",
                           "localhost",
                           "1.2.3.4/4294967328",
                           "1.2.3.4/99999999999999999999"}) {
    EXPECT_FALSE(parse_literal_target(text)) << text;
  }
}

// Both range forms, against the addresses counted out one by one.
TEST(ParseTargets, RangesLongAndShort) {
  struct Case {
    const char* text;
    const char* first;
    const char* last;
  };
  const Case cases[] = {
      {"192.168.1.1-50", "192.168.1.1", "192.168.1.50"},
      {"198.18.0.1-4", "198.18.0.1", "198.18.0.4"},
      {" 10.0.0.250 - 255 ", "10.0.0.250", "10.0.0.255"},
      {"10.0.0.0-0", "10.0.0.0", "10.0.0.0"},
      {"10.0.0.0-255", "10.0.0.0", "10.0.0.255"},
      {"10.0.0.7-7", "10.0.0.7", "10.0.0.7"},
      {"10.0.0.254-10.0.1.1", "10.0.0.254", "10.0.1.1"},
  };
  for (const auto& c : cases) {
    Texts expected;
    const auto last = asio::ip::make_address_v4(c.last).to_uint();
    for (auto a = asio::ip::make_address_v4(c.first).to_uint(); a <= last; ++a) {
      expected.push_back(asio::ip::address_v4(a).to_string());
    }
    EXPECT_EQ(texts(parse_targets(c.text)), expected) << c.text;
  }
}

// What a front end says instead of starting a run, when that shows without
// a lookup; a name goes to the resolver, which names its own failure.
TEST(TargetProblem, SaidWithoutALookupOrByTheResolver) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"", "Kein Ziel angegeben"},
      {" \t", "Kein Ziel angegeben"},
      {"10.0.0.0/7", "Kein gültiges Ziel: \"10.0.0.0/7\" — mehr als 16.777.216 Adressen"},
      {" 0.0.0.0-255.255.255.255 ",
       "Kein gültiges Ziel: \"0.0.0.0-255.255.255.255\" — mehr als 16.777.216 Adressen"},
      {"10.0.0.1", std::nullopt},
      {"192.168.1.1-50", std::nullopt},
      {"selvaro-host.test", std::nullopt},
      {"no-such-host.invalid", std::nullopt},
  };
  for (const auto& [text, problem] : cases) {
    EXPECT_EQ(target_problem_without_lookup(text), problem) << text;
    if (problem) {
      EXPECT_EQ(expand_target(text).problem, *problem) << text;
    }
  }
  EXPECT_TRUE(expand_target("192.168.1.1-50").problem.empty());
  if (!testing::resolver_isolated()) GTEST_SKIP() << "name lookups are not isolated (not root)";
  EXPECT_TRUE(expand_target("selvaro-host.test").problem.empty());
  // The private resolver has no such name, and its name server no answer.
  const auto unknown = expand_target("no-such-host.invalid");
  EXPECT_TRUE(unknown.list.empty());
  EXPECT_TRUE(unknown.problem.starts_with("Kein gültiges Ziel: \"no-such-host.invalid\" — "))
      << unknown.problem;
}

TEST(ParseIp, StrictForms) {
  for (const char* ok :
       {"0.0.0.0", "255.255.255.255", "1.2.3.4", "10.0.100.9", "::", "::1", "1:2:3:4:5:6:7:8",
        "1::", "::ffff:1.2.3.4", "1:2:3:4:5:6:1.2.3.4", "abcd:EF01::0001"}) {
    EXPECT_TRUE(parse_ip_strict(ok)) << ok;
  }
  for (const char* bad : {"", "1.2.3.4 ", " 1.2.3.4", "00.1.2.3", "1.2.3.4.", ".1.2.3.4", "1..3.4",
                          "1.2.3.+4", "1.2.3.4\n", "[::1]", "::1%eth0", ":1::", "1:2:3:4:5:6:7:8:9",
                          "1:2:3:4:5:6:7:8::", "::1.2.3.04", "1:2:3:4:5:6:7:1.2.3.4", "g::1"}) {
    EXPECT_FALSE(parse_ip_strict(bad)) << bad;
  }
}

TEST(AddressText, Rfc5952) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"2001:0db8:0000:0000:0000:0000:0000:0001", "2001:db8::1"},
      {"2001:db8:0:0:1:0:0:1", "2001:db8::1:0:0:1"},     // first of two equal runs
      {"2001:db8:0:1:1:1:1:1", "2001:db8:0:1:1:1:1:1"},  // a single zero group stays
      {"2001:db8:0:0:1:0:0:0", "2001:db8:0:0:1::"},      // the longer run wins
      {"0:0:0:0:0:0:0:0", "::"},
      {"0:0:0:0:0:0:0:1", "::1"},
      {"1:0:0:0:0:0:0:0", "1::"},
      {"ABCD:EF01:2345:6789:ABCD:EF01:2345:6789", "abcd:ef01:2345:6789:abcd:ef01:2345:6789"},
      {"::ffff:192.0.2.1", "::ffff:192.0.2.1"},
      {"::102:304", "::102:304"},  // not IPv4-mapped: no dotted tail
      {"::ffff:0:102:304", "::ffff:0:102:304"},
      {"fe80::1", "fe80::1"},
      {"1.2.3.4", "1.2.3.4"},
      {"0.0.0.0", "0.0.0.0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(address_text(asio::ip::make_address(c.in)), c.out) << c.in;
  }
}

// Network expansion against a straightforward model on random networks.
TEST(ParseTargets, RandomNetworksMatchTheModel) {
  std::mt19937 rng(4711);
  for (int i = 0; i < 2000; ++i) {
    const std::uint32_t address = rng();
    const unsigned prefix = 16 + rng() % 17;
    const std::string text =
        asio::ip::address_v4(address).to_string() + "/" + std::to_string(prefix);
    const auto list = parse_targets(text);
    const std::uint64_t count = std::uint64_t{1} << (32 - prefix);
    ASSERT_EQ(list.size(), count) << text;
    const std::uint32_t first = prefix == 0 ? 0 : address & ~static_cast<std::uint32_t>(count - 1);
    for (std::uint64_t k : {std::uint64_t{0}, count / 2, count - 1}) {
      EXPECT_EQ(list[k].to_v4().to_uint(), first + k) << text;
    }
  }
}

// ---- the name form, answered by the private hosts file

TEST(ParseTargets, NamesGoToTheResolverWhole) {
  if (!testing::resolver_isolated()) GTEST_SKIP() << "name lookups are not isolated (not root)";
  struct Case {
    std::string target;
    Texts expected;
  };
  const Case cases[] = {
      {"10.0.0.3-10.0.0.1", {"127.0.1.1"}},
      {"10.0.0.1-256", {"127.0.1.2"}},
      {"10.0.0.1-10.0.0.5-10.0.0.9", {"127.0.1.3"}},
      {"::1-::5", {"127.0.1.4"}},
      {"10.0.0.1,10.0.0.2", {"127.0.1.5"}},
      {" 10.0.0.0/33 ", {"127.0.1.6"}},
      {"10.0.0.0/", {"127.0.1.7"}},
      {"10.0.0.0/24/8", {"127.0.1.8"}},
      {"1.2.3.4/255.0.255.0", {"127.0.1.9"}},
      {"selvaro-host.test", {"127.0.0.9"}},
      {"no-such-host.invalid", {}},
      {"a b", {}},
      {std::string(300, 'a'), {}},
      {"bad\xff\xfe utf8", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(texts(parse_targets(c.target)), c.expected) << "target '" << c.target << "'";
  }
}

TEST(ParseTargets, NameAnswersKeepTheResolversOrder) {
  if (!testing::resolver_isolated()) GTEST_SKIP() << "name lookups are not isolated (not root)";
  for (const char* name : {"localhost", "twice.selvaro.test"}) {
    Texts direct;
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* answer = nullptr;
    ASSERT_EQ(::getaddrinfo(name, nullptr, &hints, &answer), 0) << name;
    for (auto* ai = answer; ai; ai = ai->ai_next) {
      char host[NI_MAXHOST];
      ASSERT_EQ(
          ::getnameinfo(ai->ai_addr, ai->ai_addrlen, host, sizeof host, nullptr, 0, NI_NUMERICHOST),
          0);
      direct.push_back(host);
    }
    ::freeaddrinfo(answer);
    EXPECT_EQ(texts(parse_targets(name)), direct) << name;
  }
  const auto twice = texts(parse_targets("twice.selvaro.test"));
  EXPECT_EQ(twice.size(), 2u);
}

}  // namespace
}  // namespace selvaro

#include "net/mac_address.hpp"

#include <gtest/gtest.h>

#include "support/netns.hpp"

namespace selvaro {
namespace {

TEST(FormatMac, LowercaseColonPairs) {
  EXPECT_EQ(format_mac({0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}), "00:1a:2b:3c:4d:5e");
  EXPECT_EQ(format_mac({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), "ff:ff:ff:ff:ff:ff");
}

TEST(GetMacAddress, LoopbackGivesTheSystemsText) {
  // Linux reports six zero bytes for the loopback interface.
  EXPECT_EQ(get_mac_address(asio::ip::make_address("127.0.0.1")), "00:00:00:00:00:00");
}

TEST(GetMacAddress, AddressesNoInterfaceOwns) {
  for (const char* text : {"127.0.0.2", "198.18.255.254", "::ffff:127.0.0.1", "fd53:1::77"}) {
    EXPECT_EQ(get_mac_address(asio::ip::make_address(text)), "N/A (L3/Remote)") << text;
  }
}

TEST(GetMacAddress, OwnVethAddressesOnlyExactMatches) {
  std::string why;
  const auto net = testing::TestNet::create(why);
  if (!net) GTEST_SKIP() << why;
  struct Case {
    std::string address;
    std::string mac;
  };
  const Case cases[] = {
      {net->host_v4(), net->host_mac()},
      {net->host_v6(), net->host_mac()},
      {net->peer_v4(), "N/A (L3/Remote)"},  // another host on the link: no neighbour lookup
      {net->peer_v6(), "N/A (L3/Remote)"},
      {net->v4(0), "N/A (L3/Remote)"},    // network address
      {net->v4(255), "N/A (L3/Remote)"},  // broadcast address
      {"::ffff:" + net->host_v4(), "N/A (L3/Remote)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(get_mac_address(asio::ip::make_address(c.address)), c.mac) << c.address;
  }
}

}  // namespace
}  // namespace selvaro

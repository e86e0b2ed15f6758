#include "net/wake_on_lan.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <optional>
#include <string>
#include <vector>

#include "core/unique_fd.hpp"
#include "support/netns.hpp"

namespace selvaro {
namespace {

TEST(WakeOnLan, HardwareAddressTexts) {
  const HardwareAddress mac{0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e};
  const std::pair<const char*, std::optional<HardwareAddress>> cases[] = {
      {"00:1a:2b:3c:4d:5e", mac},
      {"00-1A-2B-3C-4D-5E", mac},
      {"00:1a:2b:3c:4d", std::nullopt},
      {"00:1a:2b-3c:4d:5e", std::nullopt},  // mixed separators
      {"00:1a:2b:3c:4d:5g", std::nullopt},
      {"001a.2b3c.4d5e.00", std::nullopt},
      {"N/A (L3/Remote)", std::nullopt},
      {"N/A", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(parse_mac(text), expected) << text;
  // Only a device's own address can be woken or learned.
  const std::pair<const char*, bool> devices[] = {
      {"02:00:5e:10:00:05", true},  {"00:1b:21:3a:4c:5e", true},
      {"00:00:00:00:00:00", false},  // loopback's
      {"01:00:5e:00:00:01", false},  // a group
      {"ff:ff:ff:ff:ff:ff", false}, {"N/A", false},
  };
  for (const auto& [text, device] : devices) EXPECT_EQ(is_device_mac(text), device) << text;
}

TEST(WakeOnLan, TheMagicPacketIsSixFfThenTheAddressSixteenTimes) {
  const HardwareAddress mac{0x02, 0x00, 0x5e, 0x10, 0x00, 0x01};
  const auto packet = magic_packet(mac);
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(packet[i], 0xff) << i;
  for (std::size_t i = 6; i < packet.size(); ++i) EXPECT_EQ(packet[i], mac[(i - 6) % 6]) << i;
}

// Loopback and point-to-point links have no broadcast: nothing is found for
// their addresses, so nothing would be sent.
TEST(WakeOnLan, NoBroadcastForLoopback) {
  EXPECT_FALSE(broadcast_for(asio::ip::make_address_v4("127.0.0.1")));
  EXPECT_FALSE(broadcast_for(asio::ip::make_address_v4("127.0.0.5")));
}

// From inside the test network: the packet goes to the broadcast address of
// the interface whose network holds the host, and a listener on the other
// end of the link receives exactly its bytes. A host outside every local
// network finds no interface.
TEST(WakeOnLan, ThePacketReachesTheBroadcastAddressOfTheHostsNetwork) {
  std::string why;
  const auto net = testing::TestNet::create(why);
  if (!net) GTEST_SKIP() << why;
  const std::string broadcast = net->v4(255);
  const UniqueFd listener(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  ASSERT_TRUE(listener);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(kWakeOnLanPort);
  ASSERT_EQ(::inet_pton(AF_INET, broadcast.c_str(), &at.sin_addr), 1);
  ASSERT_EQ(::bind(listener.get(), reinterpret_cast<const sockaddr*>(&at), sizeof at), 0) << errno;

  const HardwareAddress mac{0x02, 0x00, 0x5e, 0x10, 0x00, 0x07};
  std::optional<LocalBroadcast> found;
  std::optional<LocalBroadcast> outside;
  int sent = -1;
  ASSERT_TRUE(net->run_inside([&] {
    found = broadcast_for(asio::ip::make_address_v4(net->v4(7)));
    outside = broadcast_for(asio::ip::make_address_v4("198.19.200.7"));
    if (found) sent = send_magic_packet(mac, found->address);
  }));
  ASSERT_TRUE(found);
  EXPECT_EQ(found->address.to_string(), broadcast);
  EXPECT_EQ(found->interface, net->peer_if());
  EXPECT_FALSE(outside);
  EXPECT_EQ(sent, 0);

  pollfd ready{listener.get(), POLLIN, 0};
  ASSERT_EQ(::poll(&ready, 1, 2000), 1) << "no packet within 2 s";
  std::vector<std::uint8_t> got(512);
  const ssize_t n = ::recv(listener.get(), got.data(), got.size(), 0);
  ASSERT_GT(n, 0);
  got.resize(static_cast<std::size_t>(n));
  const auto packet = magic_packet(mac);
  EXPECT_EQ(got, std::vector<std::uint8_t>(packet.begin(), packet.end()));
}

}  // namespace
}  // namespace selvaro

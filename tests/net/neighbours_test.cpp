#include "net/neighbours.hpp"

#include <gtest/gtest.h>
#include <linux/neighbour.h>
#include <net/if.h>

#include "net/mac_address.hpp"
#include "net/tcp_probe.hpp"
#include "support/netns.hpp"

namespace selvaro {
namespace {

using asio::ip::make_address;

TEST(Neighbours, ResolvedStates) {
  struct Case {
    std::uint16_t state;
    bool resolved;
  };
  const Case cases[] = {
      {NUD_REACHABLE, true}, {NUD_STALE, true},     {NUD_DELAY, true},
      {NUD_PROBE, true},     {NUD_PERMANENT, true}, {NUD_INCOMPLETE, false},
      {NUD_FAILED, false},   {NUD_NOARP, false},    {NUD_NONE, false},
  };
  for (const auto& c : cases) EXPECT_EQ(neighbour_state_resolved(c.state), c.resolved) << c.state;
}

// A connect to the peer makes the kernel resolve it; the entry then gives
// the peer's hardware address, and only on-link addresses are looked up.
TEST(Neighbours, TheEntryAProbeLeftGivesThePeersAddress) {
  std::string why;
  const auto net = testing::TestNet::create(why);
  if (!net) GTEST_SKIP() << why;
  const int ifindex = static_cast<int>(::if_nametoindex(net->host_if().c_str()));
  ASSERT_GT(ifindex, 0);

  InterfaceTable interfaces;
  struct Place {
    std::string address;
    std::string own_mac;
    int ifindex;
  };
  const Place places[] = {
      {net->peer_v4(), kNoMacAddress, ifindex},
      {net->peer_v6(), kNoMacAddress, ifindex},
      {net->silent_v4(), kNoMacAddress, ifindex},
      {net->host_v4(), net->host_mac(), 0},  // own: no lookup
      {"127.0.0.1", interfaces.mac_address(make_address("127.0.0.1")), 0},
      {"::1", interfaces.mac_address(make_address("::1")), 0},
      {"198.51.100.7", kNoMacAddress, 0},  // behind a router: never asked, never probed
  };
  for (const auto& p : places) {
    const auto place = interfaces.locate(make_address(p.address));
    EXPECT_EQ(place.own_mac, p.own_mac) << p.address;
    EXPECT_EQ(place.neighbour_ifindex, p.ifindex) << p.address;
  }

  NeighbourLookup lookup;
  for (const auto& peer : {net->peer_v4(), net->peer_v6()}) {
    // The port is closed: the refusal is answer enough to resolve the peer.
    TcpAttempt attempt = begin_tcp_connect(make_address(peer), 1);
    for (int i = 0; i < 100 && attempt.pending(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      if (lookup.resolved(make_address(peer), ifindex)) break;
    }
    const auto mac = lookup.resolved(make_address(peer), ifindex);
    ASSERT_TRUE(mac) << peer;
    EXPECT_EQ(format_mac(*mac), net->peer_mac()) << peer;
  }
  EXPECT_FALSE(lookup.resolved(make_address(net->silent_v4()), ifindex));
  EXPECT_FALSE(lookup.resolved(make_address(net->peer_v4()), 0));
}

// Entries set by hand in each state: only those holding an answer count.
TEST(Neighbours, OnlyResolvedEntriesGiveAnAddress) {
  std::string why;
  const auto net = testing::TestNet::create(why);
  if (!net) GTEST_SKIP() << why;
  const int ifindex = static_cast<int>(::if_nametoindex(net->host_if().c_str()));
  struct Case {
    int k;
    const char* state;
    bool resolved;
  };
  const Case cases[] = {
      {20, "permanent", true}, {21, "reachable", true}, {22, "stale", true},
      {23, "delay", true},     {24, "probe", true},     {25, "noarp", false},
  };
  NeighbourLookup lookup;
  for (const auto& c : cases) {
    const std::string mac = "00:1b:21:00:00:" + std::to_string(c.k);
    ASSERT_EQ(testing::run_command({"ip", "neigh", "replace", net->v4(c.k), "lladdr", mac, "dev",
                                    net->host_if(), "nud", c.state}),
              0)
        << c.state;
    const auto found = lookup.resolved(make_address(net->v4(c.k)), ifindex);
    EXPECT_EQ(found.has_value(), c.resolved) << c.state;
    if (found) {
      EXPECT_EQ(format_mac(*found), mac) << c.state;
    }
  }
}

}  // namespace
}  // namespace selvaro

#include "net/neighbours.hpp"

#include <gtest/gtest.h>
#include <linux/neighbour.h>
#include <net/if.h>

#include <chrono>
#include <thread>

#include "net/mac_address.hpp"
#include "net/tcp_probe.hpp"
#include "support/netns.hpp"
#include "support/wait.hpp"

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

// The kernel gives an entry's confirmation age in clock ticks: read as
// milliseconds it matches the time that passed, and only a confirmation
// younger than the window counts (a hand-set entry never does).
TEST(Neighbours, TheConfirmationAgeOfAnEntry) {
  using namespace std::chrono_literals;
  std::string why;
  const auto net = testing::TestNet::create(why);
  if (!net) GTEST_SKIP() << why;
  const int ifindex = static_cast<int>(::if_nametoindex(net->host_if().c_str()));
  const auto address = make_address(net->v4(30));
  ASSERT_EQ(testing::run_command({"ip", "neigh", "replace", net->v4(30), "lladdr",
                                  "02:00:00:00:00:30", "dev", net->host_if(), "nud", "reachable"}),
            0);
  NeighbourLookup lookup;
  auto entry = lookup.entry(address, ifindex);
  ASSERT_TRUE(entry && entry->confirmed_age);
  EXPECT_EQ(entry->state, NUD_REACHABLE);
  EXPECT_LT(*entry->confirmed_age, 1000ms);
  std::this_thread::sleep_for(1200ms);
  entry = lookup.entry(address, ifindex);
  ASSERT_TRUE(entry && entry->confirmed_age);
  EXPECT_GE(*entry->confirmed_age, 1100ms) << "ticks read as milliseconds";
  EXPECT_LT(*entry->confirmed_age, 10s);
  EXPECT_TRUE(confirmed_within(*entry, 30s));
  EXPECT_FALSE(confirmed_within(*entry, 500ms));

  ASSERT_EQ(testing::run_command({"ip", "neigh", "replace", net->v4(31), "lladdr",
                                  "02:00:00:00:00:31", "dev", net->host_if(), "nud", "permanent"}),
            0);
  const auto permanent = lookup.entry(make_address(net->v4(31)), ifindex);
  ASSERT_TRUE(permanent);
  EXPECT_FALSE(confirmed_within(*permanent, 30s)) << "set by hand, confirmed by nobody";
  EXPECT_FALSE(lookup.entry(make_address(net->v4(32)), ifindex)) << "no entry";
}

// Asked to probe a reachable entry again, the kernel confirms a host that is
// there and fails one that is not, within its probe schedule; other states
// are left alone.
TEST(Neighbours, AProbeAskedForConfirmsOrFails) {
  using namespace std::chrono_literals;
  std::string why;
  const auto net = testing::TestNet::create(why);
  if (!net) GTEST_SKIP() << why;
  const int ifindex = static_cast<int>(::if_nametoindex(net->host_if().c_str()));
  NeighbourLookup lookup;
  const auto peer = make_address(net->peer_v4());
  const auto gone = make_address(net->v4(40));
  // Both look reachable, confirmed now, as after an earlier scan.
  ASSERT_EQ(testing::run_command({"ip", "neigh", "replace", net->peer_v4(), "lladdr",
                                  net->peer_mac(), "dev", net->host_if(), "nud", "reachable"}),
            0);
  ASSERT_EQ(testing::run_command({"ip", "neigh", "replace", net->v4(40), "lladdr",
                                  "02:00:00:00:00:40", "dev", net->host_if(), "nud", "reachable"}),
            0);
  ASSERT_EQ(testing::run_command({"ip", "neigh", "replace", net->v4(41), "lladdr",
                                  "02:00:00:00:00:41", "dev", net->host_if(), "nud", "stale"}),
            0);
  std::this_thread::sleep_for(300ms);
  const auto asked = std::chrono::steady_clock::now();
  EXPECT_TRUE(lookup.request_probe(peer, ifindex));
  EXPECT_TRUE(lookup.request_probe(gone, ifindex));
  EXPECT_FALSE(lookup.request_probe(make_address(net->v4(41)), ifindex)) << "stale: left alone";
  EXPECT_EQ(lookup.entry(make_address(net->v4(41)), ifindex)->state, NUD_STALE);
  const auto since = [&] { return std::chrono::steady_clock::now() - asked; };
  EXPECT_TRUE(testing::wait_until(
      [&] {
        const auto e = lookup.entry(peer, ifindex);
        return e && confirmed_within(*e, since());
      },
      10s));
  EXPECT_TRUE(testing::wait_until(
      [&] {
        const auto e = lookup.entry(gone, ifindex);
        return !e || e->state == NUD_FAILED;
      },
      10s));
}

// Two interfaces whose subnets overlap, the wider one first in list order:
// the address lies in the narrower one's subnet, which the kernel's route
// reaches it over, and its entry there gives the answer.
TEST(Neighbours, TheLongestPrefixChoosesTheInterface) {
  std::string why;
  const auto net = testing::TestNet::create(why);
  if (!net) GTEST_SKIP() << why;
  using Cmd = std::vector<std::string>;
  const Cmd setup[] = {
      {"ip", "link", "add", "name", "wide0", "type", "veth", "peer", "name", "wide1"},
      {"ip", "link", "add", "name", "narrow0", "type", "veth", "peer", "name", "narrow1"},
      {"ip", "link", "set", "wide0", "up"},
      {"ip", "link", "set", "wide1", "up"},
      {"ip", "link", "set", "narrow0", "up"},
      {"ip", "link", "set", "narrow1", "up"},
      {"ip", "addr", "add", "198.19.0.1/16", "dev", "wide0"},
      {"ip", "addr", "add", "198.19.7.1/24", "dev", "narrow0"},
      {"ip", "neigh", "replace", "198.19.7.9", "lladdr", "02:00:00:00:0a:09", "dev", "wide0", "nud",
       "reachable"},
      {"ip", "neigh", "replace", "198.19.7.9", "lladdr", "02:00:00:00:0b:09", "dev", "narrow0",
       "nud", "reachable"},
  };
  for (const auto& cmd : setup) ASSERT_EQ(net->exec_inside(cmd), 0) << cmd[1] << " " << cmd[3];
  int wide = 0, narrow = 0;
  InterfaceTable::Place place, outside;
  std::string mac;
  ASSERT_TRUE(net->run_inside([&] {
    wide = static_cast<int>(::if_nametoindex("wide0"));
    narrow = static_cast<int>(::if_nametoindex("narrow0"));
    InterfaceTable interfaces;
    NeighbourLookup neighbours;
    place = interfaces.locate(make_address("198.19.7.9"));
    outside = interfaces.locate(make_address("198.19.9.9"));
    // Both entries were confirmed when they were set, just now.
    mac = confirmed_hardware_address(make_address("198.19.7.9"), interfaces, neighbours,
                                     std::chrono::seconds(60));
  }));
  ASSERT_GT(wide, 0);
  ASSERT_LT(wide, narrow) << "the wider subnet's interface comes first in list order";
  EXPECT_EQ(place.neighbour_ifindex, narrow);
  EXPECT_EQ(mac, "02:00:00:00:0b:09");
  EXPECT_EQ(outside.neighbour_ifindex, wide) << "outside the /24 only the /16 holds it";
}

}  // namespace
}  // namespace selvaro

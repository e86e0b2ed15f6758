// The machine's own networks, read in the peer namespace of a test network
// that the test furnishes with interfaces, addresses and default routes.
#include "net/own_networks.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <net/if.h>

#include <string>
#include <vector>

#include "support/netns.hpp"

namespace selvaro {
namespace {

using asio::ip::make_address;
using Cmd = std::vector<std::string>;

OwnNetwork own_network_of(const std::string& text) {
  const auto slash = text.find('/');
  OwnNetwork n;
  n.network = make_address(text.substr(0, slash));
  n.prefix = std::stoi(text.substr(slash + 1));
  n.watchable = n.network.is_v4() && n.prefix >= kWatchablePrefixV4;
  return n;
}

TEST(OwnNetworks, TheNetworkTextAndWhatIsWatchable) {
  struct Case {
    const char* text;
    bool watchable;
  };
  const Case cases[] = {{"198.18.5.0/24", true},
                        {"198.19.0.0/16", true},
                        {"198.18.0.0/15", false},
                        {"198.18.5.7/32", true},
                        {"fd53:4c56:1::/64", false}};
  for (const Case& c : cases) {
    const OwnNetwork n = own_network_of(c.text);
    EXPECT_EQ(n.text(), c.text);
    EXPECT_EQ(n.watchable, c.watchable) << c.text;
  }
}

// The peer side holds the test network's /24 and /64 on its veth end, and
// the test adds: a /16 (with a /24 beside it) and a /15 on veth pairs of
// their own, one interface that is down; loopback is up. Default routes
// come and go, the lowest metric choosing.
TEST(OwnNetworks, TheInterfacesTheirNetworksAndTheDefaultRoute) {
  std::string why;
  const auto net = testing::TestNet::create(why);
  if (!net) GTEST_SKIP() << why;
  const std::string gateway = net->host_v4();
  const Cmd setup[] = {
      {"ip", "link", "add", "name", "wide0", "type", "veth", "peer", "name", "wide1"},
      {"ip", "link", "add", "name", "vast0", "type", "veth", "peer", "name", "vast1"},
      {"ip", "link", "add", "name", "down0", "type", "veth", "peer", "name", "down1"},
      {"ip", "link", "set", "wide0", "up"},
      {"ip", "link", "set", "vast0", "up"},
      {"ip", "addr", "add", "198.19.200.1/24", "dev", "wide0"},
      {"ip", "addr", "add", "198.19.0.1/16", "dev", "wide0"},
      {"ip", "addr", "add", "198.18.0.1/15", "dev", "vast0"},
      {"ip", "addr", "add", "198.19.9.1/24", "dev", "down0"},
      {"ip", "route", "add", "default", "via", "198.19.0.254", "dev", "wide0", "metric", "500"},
      {"ip", "route", "add", "default", "via", gateway, "dev", net->peer_if(), "metric", "100"},
  };
  for (const auto& cmd : setup) ASSERT_EQ(net->exec_inside(cmd), 0) << cmd[1] << " " << cmd[3];

  std::optional<OwnNetworks> read;
  int peer_index = 0, wide_index = 0;
  const auto read_inside = [&] {
    read.reset();
    ASSERT_TRUE(net->run_inside([&] {
      read = read_own_networks();
      peer_index = static_cast<int>(::if_nametoindex(net->peer_if().c_str()));
      wide_index = static_cast<int>(::if_nametoindex("wide0"));
    }));
    ASSERT_TRUE(read);
  };
  read_inside();
  std::vector<std::string> names;
  for (const auto& i : read->interfaces) names.push_back(i.name);
  EXPECT_THAT(names, ::testing::UnorderedElementsAre(net->peer_if(), "wide0", "vast0"))
      << "up, not loopback (the veth ends without an address are down)";
  struct Expected {
    std::string name;
    std::vector<std::string> v4;
    std::vector<std::string> v6;
    bool default_route;
  };
  const Expected expected[] = {
      {net->peer_if(), {net->subnet_v4()}, {net->subnet_v6()}, true},
      {"wide0", {"198.19.200.0/24", "198.19.0.0/16"}, {}, false},
      {"vast0", {"198.18.0.0/15"}, {}, false},
  };
  for (const Expected& e : expected) {
    const auto found = std::find_if(read->interfaces.begin(), read->interfaces.end(),
                                    [&](const OwnInterface& i) { return i.name == e.name; });
    ASSERT_NE(found, read->interfaces.end()) << e.name;
    std::vector<OwnNetwork> v4, v6;
    for (const auto& text : e.v4) v4.push_back(own_network_of(text));
    for (const auto& text : e.v6) v6.push_back(own_network_of(text));
    EXPECT_THAT(found->v4, ::testing::UnorderedElementsAreArray(v4)) << e.name;
    EXPECT_EQ(found->v6, v6) << e.name << ": global and unique local, not link-local";
    EXPECT_EQ(found->default_route, e.default_route) << e.name;
  }
  const auto peer = std::find_if(read->interfaces.begin(), read->interfaces.end(),
                                 [&](const OwnInterface& i) { return i.name == net->peer_if(); });
  ASSERT_TRUE(peer->hardware);
  EXPECT_EQ(format_mac(*peer->hardware), net->peer_mac());
  EXPECT_EQ(peer->index, peer_index);
  EXPECT_EQ(read->default_ifindex, peer_index);
  EXPECT_EQ(read->default_gateway, make_address(gateway).to_v4());
  EXPECT_EQ(default_network_target(*read), net->subnet_v4());
  const auto chosen = default_network(*read);
  ASSERT_TRUE(chosen);
  EXPECT_EQ(chosen->interface, net->peer_if());
  EXPECT_TRUE(chosen->network.watchable);

  // Without the better route the other one holds: its gateway lies in the
  // /16, not in the /24 listed first.
  ASSERT_EQ(net->exec_inside({"ip", "route", "del", "default", "via", gateway}), 0);
  read_inside();
  EXPECT_EQ(read->default_ifindex, wide_index);
  EXPECT_EQ(default_network_target(*read), "198.19.0.0/16");
  ASSERT_TRUE(default_network(*read));
  EXPECT_EQ(default_network(*read)->interface, "wide0");

  // A default route over an interface without an IPv4 network gives no
  // target; without any default route there is none either.
  ASSERT_EQ(net->exec_inside({"ip", "route", "del", "default"}), 0);
  ASSERT_EQ(net->exec_inside({"ip", "link", "set", "vast1", "up"}), 0);
  ASSERT_EQ(net->exec_inside({"ip", "route", "add", "default", "dev", "vast1"}), 0);
  read_inside();
  ASSERT_NE(read->default_interface(), nullptr);
  EXPECT_EQ(read->default_interface()->name, "vast1");
  EXPECT_TRUE(read->default_interface()->v4.empty());
  EXPECT_FALSE(read->default_gateway);
  EXPECT_EQ(default_network_target(*read), "");
  ASSERT_EQ(net->exec_inside({"ip", "route", "del", "default"}), 0);
  read_inside();
  EXPECT_EQ(read->default_ifindex, 0);
  EXPECT_EQ(read->default_interface(), nullptr);
  EXPECT_EQ(default_network_target(*read), "");
  EXPECT_FALSE(default_network(*read));
}

}  // namespace
}  // namespace selvaro

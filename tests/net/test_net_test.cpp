// The test network itself: what the scanner tests rely on.
#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>
#include <chrono>

#include "net/tcp_probe.hpp"
#include "support/netns.hpp"
#include "support/wait.hpp"

namespace selvaro {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

std::optional<Millis> connect_ms(const std::string& address, std::uint16_t port,
                                 milliseconds deadline) {
  asio::io_context io;
  auto result = asio::co_spawn(io, tcp_connect_ms(asio::ip::make_address(address), port, deadline),
                               asio::use_future);
  io.run();
  return result.get();
}

TEST(TestNet, OpenRefusedAndFilteredPorts) {
  std::string why;
  const auto net = testing::TestNet::create(why);
  if (!net) GTEST_SKIP() << why;
  const auto v4 = net->listen_tcp(net->peer_v4());
  const auto v6 = net->listen_tcp(net->peer_v6());
  ASSERT_TRUE(v4.valid() && v6.valid());

  EXPECT_TRUE(connect_ms(net->peer_v4(), v4.port(), milliseconds(1000)));
  EXPECT_TRUE(connect_ms(net->peer_v6(), v6.port(), milliseconds(1000)));

  // The listener lives in the namespace, not here.
  EXPECT_FALSE(connect_ms("127.0.0.1", v4.port(), milliseconds(1000)));

  auto start = Clock::now();
  EXPECT_FALSE(
      connect_ms(net->peer_v4(), static_cast<std::uint16_t>(v4.port() ^ 1), milliseconds(1000)));
  EXPECT_LT(Clock::now() - start, milliseconds(900)) << "a closed port is refused at once";

  for (const auto& silent : {net->silent_v4(), net->silent_v6()}) {
    start = Clock::now();
    EXPECT_FALSE(connect_ms(silent, 80, milliseconds(250))) << silent;
    EXPECT_GE(Clock::now() - start, milliseconds(250)) << silent << " gives up at the deadline";
  }
}

TEST(TestNet, LinkDownSilencesThePeer) {
  std::string why;
  const auto net = testing::TestNet::create(why);
  if (!net) GTEST_SKIP() << why;
  const auto listener = net->listen_tcp(net->peer_v4());
  ASSERT_TRUE(net->set_link_up(false));
  EXPECT_FALSE(connect_ms(net->peer_v4(), listener.port(), milliseconds(250)));
  ASSERT_TRUE(net->set_link_up(true));
  // The first attempts may still meet the entry that failed while the link
  // was down (a SYN is only sent again after a second): tried until the peer
  // answers, within a bound.
  EXPECT_TRUE(testing::wait_until(
      [&] { return connect_ms(net->peer_v4(), listener.port(), milliseconds(500)).has_value(); },
      std::chrono::seconds(10)));
}

TEST(TestNet, TwoNetworksAtOnceAreDistinct) {
  std::string why;
  const auto a = testing::TestNet::create(why);
  if (!a) GTEST_SKIP() << why;
  const auto b = testing::TestNet::create(why);
  ASSERT_TRUE(b) << why;
  EXPECT_NE(a->subnet_v4(), b->subnet_v4());
  EXPECT_NE(a->subnet_v6(), b->subnet_v6());
  EXPECT_NE(a->ns_name(), b->ns_name());
}

}  // namespace
}  // namespace selvaro

#include "net/echo_round.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/netns.hpp"
#include "support/privileges.hpp"

namespace selvaro {
namespace {

using namespace std::chrono_literals;
using testing::have_raw_sockets;

std::vector<asio::ip::address> addresses_of(const std::vector<std::string>& texts) {
  std::vector<asio::ip::address> out;
  for (const auto& t : texts) out.push_back(asio::ip::make_address(t));
  return out;
}

// What answered of each series: "3/3" for three requests, all answered.
std::string answered_text(const EchoSeries& s) {
  std::size_t answered = 0;
  for (std::size_t i = 0; i < s.sent; ++i) answered += s.answers[i] ? 1 : 0;
  for (std::size_t i = s.sent; i < EchoSeries::kMaxEchoes; ++i)
    if (s.answers[i]) return "an answer beyond the requests";
  std::string text = std::to_string(answered);
  text += "/";
  text += std::to_string(s.sent);
  return text;
}

TEST(EchoRound, NothingToSend) {
  const auto one = addresses_of({"127.0.0.1"});
  EXPECT_TRUE(ping_icmp_round({}, 3, 10ms, 100).empty());
  const auto none = ping_icmp_round(one, 0, 10ms, 100);
  ASSERT_EQ(none.size(), 1u);
  EXPECT_EQ(none[0], EchoSeries{});
}

// Both families, a mapped address, one address twice (a host listed with
// two ports) and more requests than one: every request has its answer.
TEST(EchoRound, LoopbackAnswersEveryRequest) {
  if (!have_raw_sockets()) GTEST_SKIP() << "no raw-socket privilege";
  const auto addresses =
      addresses_of({"127.0.0.1", "::1", "::ffff:127.0.0.1", "127.0.0.1", "127.0.5.9"});
  // The generous limit keeps a slow machine from counting as a loss.
  const auto series = ping_icmp_round(addresses, 4, 20ms, 3000);
  ASSERT_EQ(series.size(), addresses.size());
  for (std::size_t h = 0; h < series.size(); ++h) {
    EXPECT_EQ(answered_text(series[h]), "4/4") << addresses[h];
    EXPECT_FALSE(series[h].no_descriptor);
  }
  const auto capped = ping_icmp_round(addresses_of({"127.0.0.1"}), 100, 1ms, 3000);
  EXPECT_EQ(answered_text(capped[0]), "16/16") << "at most kMaxEchoes";
}

// A thousand hosts of 127.0.0.0/8 with three requests each through the
// round's one socket: its queue holds every answer.
TEST(EchoRound, AThousandHostsLoseNoAnswer) {
  if (!have_raw_sockets()) GTEST_SKIP() << "no raw-socket privilege";
  std::vector<asio::ip::address> addresses;
  for (std::uint32_t i = 0; i < 1000; ++i)
    addresses.emplace_back(asio::ip::address_v4(0x7F010000u + i));
  const auto series = ping_icmp_round(addresses, 3, 50ms, 3000);
  std::size_t lost = 0;
  for (const auto& s : series) {
    ASSERT_EQ(s.sent, 3u);
    for (std::size_t i = 0; i < 3; ++i) lost += s.answers[i] ? 0 : 1;
  }
  EXPECT_EQ(lost, 0u) << "of 3000 requests";
}

TEST(EchoRound, TheTestNetPeerAnswersItsSilentNeighbourDoesNot) {
  if (!have_raw_sockets()) GTEST_SKIP() << "no raw-socket privilege";
  std::string why;
  const auto net = testing::TestNet::create(why);
  if (!net) GTEST_SKIP() << why;
  const auto addresses =
      addresses_of({net->peer_v4(), net->peer_v6(), net->silent_v4(), net->silent_v6()});
  // The first packet to a new peer waits for its hardware address; a lost
  // ARP or neighbour request is repeated only after a second.
  const auto series = ping_icmp_round(addresses, 3, 10ms, 3000);
  EXPECT_EQ(answered_text(series[0]), "3/3");
  EXPECT_EQ(answered_text(series[1]), "3/3");
  EXPECT_EQ(answered_text(series[2]), "0/3");
  EXPECT_EQ(answered_text(series[3]), "0/3");
}

}  // namespace
}  // namespace selvaro

#include "net/icmp.hpp"

#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/unique_fd.hpp"
#include "support/netns.hpp"
#include "support/privileges.hpp"

namespace selvaro {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

using testing::have_raw_sockets;

TEST(EchoRequest, LayoutAndChecksum) {
  const auto m = make_echo_request();
  ASSERT_EQ(m.size(), 64u);
  EXPECT_EQ(m[0], 8);     // type
  EXPECT_EQ(m[1], 0);     // code
  EXPECT_EQ(m[2], 0xF7);  // checksum of a message whose only non-zero word is 0x0800
  EXPECT_EQ(m[3], 0xFF);
  for (std::size_t i = 4; i < m.size(); ++i) EXPECT_EQ(m[i], 0) << "byte " << i;
  EXPECT_EQ(internet_checksum(m), 0) << "checksum verification over the whole message";
}

TEST(EchoRequest, ChecksumTable) {
  struct Case {
    std::vector<std::uint8_t> bytes;
    std::uint16_t sum;
  };
  const Case cases[] = {
      {{}, 0xFFFF},
      {{0x00, 0x01, 0xF2, 0x03, 0xF4, 0xF5, 0xF6, 0xF7}, 0x220D},  // RFC 1071's example sum ddf2
      {{0xFF, 0xFF}, 0x0000},
      {{0x01}, 0xFEFF},  // odd length: padded with a zero byte
  };
  for (const auto& c : cases) EXPECT_EQ(internet_checksum(c.bytes), c.sum);
}

TEST(EchoRequest, Ipv6RequestLeavesTheChecksumToTheKernel) {
  const auto m = make_echo6_request();
  EXPECT_EQ(m[0], 128);  // echo request
  for (std::size_t i = 1; i < m.size(); ++i) EXPECT_EQ(m[i], 0) << "byte " << i;
}

TEST(PingIcmp, LoopbackAnswersOverBothFamilies) {
  if (!have_raw_sockets()) GTEST_SKIP() << "no raw-socket privilege";
  for (const char* address : {"127.0.0.1", "::1"}) {
    const auto ms = ping_icmp(asio::ip::make_address(address), 1000);
    ASSERT_TRUE(ms.has_value()) << address;
    EXPECT_LT(*ms, 1000u) << address;
  }
}

// Pings every address of `answering` (each must answer), then `silent`
// (must stay silent for exactly its deadline). Returns what went wrong.
std::string expect_answers(const std::vector<std::string>& answering,
                           const std::vector<std::string>& silent) {
  std::string wrong;
  for (const auto& a : answering) {
    // The first packet to a new peer waits for its hardware address; a lost
    // ARP or neighbour request is repeated only after a second.
    const auto answer = ping_icmp(asio::ip::make_address(a), 3000);
    if (!answer || *answer >= 3000u) wrong += a + " did not answer; ";
  }
  for (const auto& a : silent) {
    const auto start = Clock::now();
    const auto answer = ping_icmp(asio::ip::make_address(a), 300);
    const auto waited = Clock::now() - start;
    if (answer) wrong += a + " answered; ";
    if (waited < milliseconds(300) || waited >= milliseconds(300 + 200))
      wrong += a + " was not waited for its deadline; ";
  }
  return wrong;
}

TEST(PingIcmp, TestNetPeerAnswersSilentAddressDoesNot) {
  if (!have_raw_sockets()) GTEST_SKIP() << "no raw-socket privilege";
  std::string why;
  const auto net = testing::TestNet::create(why);
  if (!net) GTEST_SKIP() << why;
  EXPECT_EQ(expect_answers({net->peer_v4(), net->peer_v6()}, {net->silent_v4(), net->silent_v6()}),
            "");
}

// Many probes at once, as a scan runs them: each socket takes every ICMP
// datagram of the machine until it is filtered and connected, and what it
// queued meanwhile must not crowd out its answer. The generous deadline
// keeps a slow machine from counting as a loss: a lost answer never comes.
TEST(PingIcmp, ParallelProbesLoseNoAnswer) {
  if (!have_raw_sockets()) GTEST_SKIP() << "no raw-socket privilege";
  constexpr std::uint32_t kAddresses = 4096;  // 127.0.0.0/20
  std::atomic<std::uint32_t> next{0};
  std::atomic<int> lost{0};
  std::vector<std::thread> probes;
  for (int t = 0; t < 100; ++t) {
    probes.emplace_back([&] {
      for (std::uint32_t i = next++; i < kAddresses; i = next++) {
        if (!ping_icmp(asio::ip::address_v4(0x7F000000u + i), 2000)) ++lost;
      }
    });
  }
  for (auto& p : probes) p.join();
  EXPECT_EQ(lost.load(), 0) << "of " << kAddresses << " loopback addresses";
}

// An ordinary user has no raw sockets; the kernel's echo socket serves
// wherever ping_group_range admits the user's group. Run on a thread inside
// the test network's peer namespace, which has a range of its own, with
// every capability of that thread dropped.
TEST(PingIcmp, WithoutPrivilegeTheEchoSocketServesWhereTheGroupRangeAllows) {
  std::string why;
  const auto net = testing::TestNet::create(why);
  if (!net) GTEST_SKIP() << why;
  struct Case {
    bool range_open;
    std::vector<std::string> answering, silent;
  };
  const Case cases[] = {
      {true, {"127.0.0.1", "::1", net->host_v4(), net->host_v6()}, {net->silent_v4()}},
      {false, {}, {}},
  };
  for (const auto& c : cases) {
    std::string wrong = "not run";
    bool nothing_at_once = false;
    ASSERT_TRUE(net->run_inside([&] {
      if (!testing::set_ping_group_range(c.range_open)) return void(wrong = "range not set");
      if (!testing::drop_all_capabilities()) return void(wrong = "capabilities kept");
      if (have_raw_sockets()) return void(wrong = "raw socket still allowed");
      wrong = expect_answers(c.answering, c.silent);
      const auto start = Clock::now();
      nothing_at_once = !ping_icmp(asio::ip::make_address("127.0.0.1"), 2000) &&
                        !ping_icmp(asio::ip::make_address("::1"), 2000) &&
                        Clock::now() - start < milliseconds(100);
    }));
    EXPECT_EQ(wrong, "") << "range open: " << c.range_open;
    EXPECT_EQ(nothing_at_once, !c.range_open)
        << "with the range closed nothing answers, without waiting";
  }
}

// Datagrams from other addresses during the wait neither answer the probe
// nor end its wait.
TEST(PingIcmp, OtherSendersAreSkipped) {
  if (!have_raw_sockets()) GTEST_SKIP() << "no raw-socket privilege";
  std::string why;
  const auto net = testing::TestNet::create(why);
  if (!net) GTEST_SKIP() << why;
  std::atomic<bool> stop{false};
  std::atomic<int> answers{0};
  std::thread chatter([&] {
    // Echo traffic with the peer and loopback while the probe waits.
    while (!stop) {
      if (ping_icmp(asio::ip::make_address(net->peer_v4()), 100)) ++answers;
      if (ping_icmp(asio::ip::make_address("127.0.0.1"), 100)) ++answers;
    }
  });
  const auto start = Clock::now();
  const auto result = ping_icmp(asio::ip::make_address(net->silent_v4()), 400);
  const auto waited = Clock::now() - start;
  stop = true;
  chatter.join();
  EXPECT_FALSE(result);
  EXPECT_GE(waited, milliseconds(400));
  EXPECT_GT(answers, 2) << "other ICMP traffic arrived during the wait";
}

}  // namespace
}  // namespace selvaro

#include "scanner/icmp.hpp"

#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "scan_fixture.hpp"
#include "scanner/unique_fd.hpp"
#include "support/netns.hpp"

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

TEST(PingIcmp, Ipv6GivesNothingAtOnce) {
  const auto start = Clock::now();
  EXPECT_FALSE(ping_icmp(asio::ip::make_address("::1"), 300));
  EXPECT_LT(Clock::now() - start, milliseconds(100));
}

TEST(PingIcmp, LoopbackAnswers) {
  if (!have_raw_sockets()) GTEST_SKIP() << "no raw-socket privilege";
  const auto ms = ping_icmp(asio::ip::make_address("127.0.0.1"), 1000);
  ASSERT_TRUE(ms.has_value());
  EXPECT_LT(*ms, 1000u);
}

TEST(PingIcmp, TestNetPeerAnswersSilentAddressDoesNot) {
  if (!have_raw_sockets()) GTEST_SKIP() << "no raw-socket privilege";
  std::string why;
  const auto net = testing::TestNet::create(why);
  if (!net) GTEST_SKIP() << why;

  // The first packet to a new peer waits for its hardware address; a lost
  // ARP request is repeated only after a second, which the wait must cover.
  const auto answer = ping_icmp(asio::ip::make_address(net->peer_v4()), 3000);
  ASSERT_TRUE(answer.has_value());
  EXPECT_LT(*answer, 3000u);

  const auto start = Clock::now();
  EXPECT_FALSE(ping_icmp(asio::ip::make_address(net->silent_v4()), 300));
  const auto waited = Clock::now() - start;
  EXPECT_GE(waited, milliseconds(300));
  EXPECT_LT(waited, milliseconds(300 + 200)) << "the wait is bounded by the deadline";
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

// A child process without CAP_NET_RAW gets nothing, without waiting.
TEST(PingIcmp, WithoutPrivilegeNothingAtOnce) {
  if (!have_raw_sockets()) GTEST_SKIP() << "no raw-socket privilege to drop";
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (!testing::drop_all_capabilities()) ::_exit(11);
    if (have_raw_sockets()) ::_exit(12);
    const auto start = Clock::now();
    const auto result = ping_icmp(asio::ip::make_address("127.0.0.1"), 2000);
    if (result) ::_exit(13);
    ::_exit(Clock::now() - start < milliseconds(100) ? 0 : 14);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0)
      << "10/11: capabilities could not be dropped, 12: raw socket still allowed, 13: an "
         "answer arrived, 14: the call waited";
}

}  // namespace
}  // namespace selvaro

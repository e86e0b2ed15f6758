#include "net/icmp.hpp"

#include <gtest/gtest.h>
#include <linux/capability.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <asio/ip/icmp.hpp>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <optional>
#include <span>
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

TEST(EchoRequest, CarriesItsTag) {
  const EchoTag tag{0x1234, 0xABCD, {1, 2, 3, 4, 5, 6, 7, 8}};
  for (const bool v6 : {false, true}) {
    const auto m = v6 ? make_echo6_request(tag) : make_echo_request(tag);
    EXPECT_EQ(m[0], v6 ? 128 : 8);
    const std::vector<std::uint8_t> header(m.begin() + 4, m.begin() + 16);
    EXPECT_EQ(header, (std::vector<std::uint8_t>{0x12, 0x34, 0xAB, 0xCD, 1, 2, 3, 4, 5, 6, 7, 8}));
    for (std::size_t i = 16; i < m.size(); ++i) EXPECT_EQ(m[i], 0) << "byte " << i;
    if (!v6) {
      EXPECT_EQ(internet_checksum(m), 0);
    }
  }
  EXPECT_NE(random_echo_tag(), random_echo_tag());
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

// An IPv4 host written as IPv4-mapped IPv6 answers over IPv4.
// ---- which messages answer a request

using Bytes = std::vector<std::uint8_t>;

// `message` with its IPv4 checksum put in (ICMPv6 leaves it to the kernel).
Bytes with_checksum(Bytes message, bool v6) {
  if (v6) return message;
  message[2] = message[3] = 0;
  const std::uint16_t sum = internet_checksum(message);
  message[2] = static_cast<std::uint8_t>(sum >> 8);
  message[3] = static_cast<std::uint8_t>(sum & 0xFF);
  return message;
}

// The echo reply to `request`: the same message with the reply's type.
Bytes reply_to(std::span<const std::uint8_t> request, bool v6) {
  Bytes reply(request.begin(), request.end());
  reply[0] = v6 ? 129 : 0;
  return with_checksum(reply, v6);
}

// `icmp` inside a minimal IP header from and to loopback, as an error quotes it.
Bytes in_ip_packet(std::span<const std::uint8_t> icmp, bool v6) {
  Bytes packet;
  if (v6) {
    packet.assign(40, 0);
    packet[0] = 0x60;
    packet[4] = static_cast<std::uint8_t>(icmp.size() >> 8);
    packet[5] = static_cast<std::uint8_t>(icmp.size() & 0xFF);
    packet[6] = IPPROTO_ICMPV6;
    packet[7] = 64;
    packet[23] = packet[39] = 1;  // ::1 to ::1
  } else {
    packet = {0x45, 0, 0, 0, 0, 0, 0x40, 0, 64, IPPROTO_ICMP, 0, 0, 127, 0, 0, 1, 127, 0, 0, 1};
    const auto total = packet.size() + icmp.size();
    packet[2] = static_cast<std::uint8_t>(total >> 8);
    packet[3] = static_cast<std::uint8_t>(total & 0xFF);
  }
  packet.insert(packet.end(), icmp.begin(), icmp.end());
  return packet;
}

// A destination unreachable (port unreachable) quoting `packet`.
Bytes error_quoting(std::span<const std::uint8_t> packet, bool v6) {
  Bytes error = {static_cast<std::uint8_t>(v6 ? 1 : 3),
                 static_cast<std::uint8_t>(v6 ? 4 : 3),
                 0,
                 0,
                 0,
                 0,
                 0,
                 0};
  error.insert(error.end(), packet.begin(), packet.end());
  return with_checksum(error, v6);
}

// The request, answered or quoted, with one byte changed at `at`.
Bytes changed(std::span<const std::uint8_t> request, std::size_t at, bool v6) {
  Bytes copy(request.begin(), request.end());
  copy[at] ^= 0x01;
  return with_checksum(copy, v6);
}

TEST(EchoAnswer, OnlyTheAnswerToThisRequestCounts) {
  const EchoTag tag{0x4242, 0x0007, {9, 8, 7, 6, 5, 4, 3, 2}};
  for (const bool v6 : {false, true}) {
    const auto request = v6 ? make_echo6_request(tag) : make_echo_request(tag);
    const Bytes reply = reply_to(request, v6);
    // The IP header and the first 4 bytes of the request: no identifier.
    Bytes quoted_short = in_ip_packet(request, v6);
    quoted_short.resize(v6 ? 44 : 24);
    struct Case {
      const char* what;
      Bytes message;
      bool raw, echo_socket;  // counts on the raw socket, on the echo socket
    };
    const Case cases[] = {
        {"the reply", reply, true, true},
        {"another identifier", changed(reply, 5, v6), false, true},  // the kernel matched it
        {"another sequence", changed(reply, 7, v6), false, false},
        {"another cookie", changed(reply, 8, v6), false, false},
        {"another data byte", changed(reply, 40, v6), true, true},
        {"the request itself", Bytes(request.begin(), request.end()), false, false},
        {"another type", changed(reply, 0, v6), false, false},
        {"a reply cut short", Bytes(reply.begin(), reply.begin() + 12), false, false},
        {"an error quoting it", error_quoting(in_ip_packet(request, v6), v6), true, true},
        {"an error quoting another request",
         error_quoting(in_ip_packet(changed(request, 7, v6), v6), v6), false, false},
        {"an error quoting too little of it", error_quoting(quoted_short, v6), false, false},
        {"nothing", {}, false, false},
    };
    for (const auto& c : cases) {
      EXPECT_EQ(answers_echo(c.message, v6, tag, true), c.raw) << c.what << ", v6 " << v6;
      EXPECT_EQ(answers_echo(c.message, v6, tag, false), c.echo_socket) << c.what << ", v6 " << v6;
      // Cut anywhere, a message is read within its bounds (the sanitizer
      // builds check that); a reply needs its cookie, an error its quote.
      const std::span<const std::uint8_t> whole(c.message);
      for (std::size_t n = 0; n < c.message.size(); ++n) {
        const bool answered = answers_echo(whole.first(n), v6, tag, true);
        EXPECT_TRUE(!answered || n >= 16) << c.what << " cut to " << n;
      }
    }
  }
}

// Runs `body` in a forked child and returns what it reports ("" for all well),
// or why the child did not report.
std::string in_child(const std::function<std::string()>& body) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return "no pipe";
  const pid_t pid = ::fork();
  if (pid < 0) return "no fork";
  if (pid == 0) {
    ::close(pipe_fds[0]);
    const std::string report = body();
    [[maybe_unused]] const auto n = ::write(pipe_fds[1], report.data(), report.size());
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  std::string report;
  char chunk[512];
  for (ssize_t n; (n = ::read(pipe_fds[0], chunk, sizeof chunk)) > 0;)
    report.append(chunk, static_cast<std::size_t>(n));
  ::close(pipe_fds[0]);
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return "child did not end";
  return report;
}

bool write_setting(const char* path, const std::string& value) {
  { std::ofstream(path) << value << "\n"; }
  std::ifstream in(path);
  std::string first;
  in >> first;
  return first == value.substr(0, value.find_first_of(" \t"));
}

// Another program on the same host: a raw socket that sees the probe's
// request and sends, before the true answer, messages that are not one. It
// answers after `delay`, with the echo reply or with an error quoting it.
std::string fake_then_answer(int fd, bool v6, bool error_answer, milliseconds delay) {
  const auto to = asio::ip::icmp::endpoint(asio::ip::make_address(v6 ? "::1" : "127.0.0.1"), 0);
  const auto send = [&](const Bytes& m) {
    return ::sendto(fd, m.data(), m.size(), 0, to.data(), static_cast<socklen_t>(to.size())) ==
           static_cast<ssize_t>(m.size());
  };
  const auto limit = Clock::now() + milliseconds(3000);
  std::array<std::uint8_t, 1024> buffer{};
  while (Clock::now() < limit) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    const auto n = ::recv(fd, buffer.data(), buffer.size(), 0);
    if (n <= 0) continue;
    std::span<const std::uint8_t> datagram(buffer.data(), static_cast<std::size_t>(n));
    const auto packet = datagram;
    if (!v6 && datagram.size() < 20) continue;
    if (!v6) datagram = datagram.subspan(20);  // no options on loopback
    if (datagram.size() != kEchoRequestSize || datagram[0] != (v6 ? 128 : 8)) continue;
    const Bytes request(datagram.begin(), datagram.end());
    const Bytes quoted = v6 ? in_ip_packet(request, true) : Bytes(packet.begin(), packet.end());
    const Bytes reply = reply_to(request, v6);
    bool sent = true;
    for (const Bytes& fake : {changed(reply, 5, v6), changed(reply, 7, v6), changed(reply, 8, v6),
                              changed(reply, 0, v6), request,
                              error_quoting(in_ip_packet(changed(request, 7, v6), v6), v6)}) {
      sent = send(fake) && sent;
    }
    std::this_thread::sleep_for(delay);
    sent = send(error_answer ? error_quoting(quoted, v6) : reply) && sent;
    return sent ? "" : "a message could not be sent; ";
  }
  return "no request seen; ";
}

// Echo answers that are not the probe's own must not end its wait: in a
// private namespace whose kernel answers no echo, a second raw socket plays
// the other side, with fakes first and the true answer 150 ms later. The
// probe's time must be that of the true answer. Over the raw socket and, with
// every capability of the probing thread dropped, the kernel's echo socket.
TEST(PingIcmp, AnswersThatAreNotOursAreSkipped) {
  if (!have_raw_sockets()) GTEST_SKIP() << "no raw-socket privilege";
  const auto report = in_child([]() -> std::string {
    if (!testing::enter_loopback_only_net(true)) return "no private network";
    if (!write_setting("/proc/sys/net/ipv4/icmp_echo_ignore_all", "1") ||
        !write_setting("/proc/sys/net/ipv6/icmp/echo_ignore_all", "1")) {
      return "the kernel still answers echo";
    }
    struct Case {
      bool v6, raw, error_answer;
    };
    const Case cases[] = {{false, true, false}, {true, true, false},   {false, true, true},
                          {true, true, true},   {false, false, false}, {true, false, false}};
    constexpr milliseconds kDelay(150);
    std::string wrong;
    for (const auto& c : cases) {
      const std::string name = std::string(c.v6 ? "v6" : "v4") + (c.raw ? " raw" : " echo socket") +
                               (c.error_answer ? " error" : " reply") + ": ";
      const UniqueFd fd(::socket(c.v6 ? AF_INET6 : AF_INET, SOCK_RAW | SOCK_CLOEXEC,
                                 c.v6 ? int{IPPROTO_ICMPV6} : int{IPPROTO_ICMP}));
      if (!fd) return name + "no raw socket for the other side";
      std::string other_side;
      std::thread responder(
          [&] { other_side = fake_then_answer(fd.get(), c.v6, c.error_answer, kDelay); });
      std::optional<Millis> answer;
      std::string prober_state;
      std::thread prober([&] {
        if (!c.raw && (!testing::drop_all_capabilities() || have_raw_sockets())) {
          prober_state = "capabilities kept; ";
          return;
        }
        answer = ping_icmp(asio::ip::make_address(c.v6 ? "::1" : "127.0.0.1"), 1500);
      });
      prober.join();
      responder.join();
      wrong += other_side.empty() && prober_state.empty() ? "" : name + other_side + prober_state;
      if (!answer) {
        wrong += name + "no answer; ";
      } else if (*answer < static_cast<Millis>(kDelay.count()) || *answer >= 1000) {
        wrong += name + "answer after " + std::to_string(*answer) + " ms; ";
      }
    }
    return wrong;
  });
  EXPECT_EQ(report, "");
}

TEST(PingIcmp, LoopbackAnswersOverBothFamilies) {
  if (!have_raw_sockets()) GTEST_SKIP() << "no raw-socket privilege";
  for (const char* address : {"127.0.0.1", "::1", "::ffff:127.0.0.1"}) {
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

#include "net/tcp_probe.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <string>

#include "net/icmp.hpp"
#include "support/descriptor_hog.hpp"
#include "support/netns.hpp"
#include "support/privileges.hpp"

namespace selvaro {
namespace {

using std::chrono::milliseconds;

// A port on 127.0.0.1 where nothing listens (a listener opened and closed).
std::uint16_t closed_port_here() {
  return testing::listen_tcp_here("127.0.0.1").port();
}

// One connection attempt on a private I/O context.
std::optional<Millis> connect_once(const std::string& address, std::uint16_t port) {
  asio::io_context io;
  std::optional<Millis> result;
  asio::co_spawn(io, tcp_connect_ms(asio::ip::make_address(address), port, milliseconds(250)),
                 [&](const std::exception_ptr&, std::optional<Millis> r) { result = r; });
  io.run();
  return result;
}

// With the ephemeral range narrowed to the one port P, a connect to a local
// address on P leaves from P and the kernel connects the socket to itself:
// nobody listens there, so it is no open port. A listener on another port
// is still found, the connection leaving from P. In a child process of its
// own, in a network namespace holding only loopback, whose range is its own.
TEST(TcpProbe, ASocketConnectedToItselfIsNoOpenPort) {
  if (!testing::have_raw_sockets()) GTEST_SKIP() << "not root: no private network";
  constexpr std::uint16_t kPort = 45678;
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (!testing::enter_loopback_only_net(false)) ::_exit(10);
    { std::ofstream("/proc/sys/net/ipv4/ip_local_port_range") << kPort << " " << kPort << "\n"; }
    std::ifstream in("/proc/sys/net/ipv4/ip_local_port_range");
    unsigned low = 0, high = 0;
    if (!(in >> low >> high) || low != kPort || high != kPort) ::_exit(11);
    const auto listener = testing::listen_tcp_here("127.0.0.1", kPort + 1);
    if (!listener.valid()) ::_exit(12);
    if (!connect_once("127.0.0.1", kPort + 1)) ::_exit(13);
    if (connect_once("127.0.0.1", kPort)) ::_exit(14);
    if (connect_once("::1", kPort)) ::_exit(15);
    if (connect_once("::ffff:127.0.0.1", kPort)) ::_exit(16);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0)
      << "10: no private network, 11: range not set, 12: no listener, 13: the listener was not "
         "found, 14: 127.0.0.1 counted as open, 15: ::1 counted as open, 16: ::ffff:127.0.0.1 "
         "counted as open";
}

// A probe that finds no free descriptor for its socket was never made: it
// says so instead of passing for a closed port or a silent host. Once
// descriptors are free again the same probes answer. In a child of the test:
// the descriptor limit belongs to the whole process.
TEST(ProbeWithoutADescriptor, IsNoAnswerButItsOwnOutcome) {
  if (testing::kFullTableUnderSanitizers) GTEST_SKIP() << testing::kFullTableSkipReason;
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto probe = [] {
    const auto listener = testing::listen_tcp_here("127.0.0.1");
    const auto loopback = asio::ip::make_address("127.0.0.1");
    const bool echo_permitted = ping_icmp(loopback, 1000).has_value();
    testing::ChildChecks check;
    // The context and its reactor (epoll, timer and wake-up descriptors)
    // stand before the table fills, as in the program.
    asio::io_context io;
    const asio::steady_timer reactor_made(io);
    const auto connect_to = [&](std::uint16_t port) {
      ProbeResult result;
      io.restart();
      asio::co_spawn(io, tcp_connect_elapsed(loopback, port, milliseconds(250)),
                     [&](const std::exception_ptr&, ProbeResult r) { result = r; });
      io.run();
      return result;
    };
    const auto connect = [&] { return connect_to(listener.port()); };
    {
      testing::DescriptorHog hog(256);
      check(hog.full(), "the table is full");
      check(begin_tcp_connect(loopback, listener.port()).no_descriptor, "attempt: no descriptor");
      check(connect() == ProbeResult::out_of_descriptors(), "connect: no descriptor");
      check(ping_icmp_elapsed(loopback, 300) == ProbeResult::out_of_descriptors(),
            "echo: no descriptor");
    }
    const ProbeResult open = connect();
    check(open.answer && !open.no_descriptor, "connect answers once one is free");
    const ProbeResult closed = connect_to(closed_port_here());
    check(closed == ProbeResult{}, "a closed port is no answer, not a missing descriptor");
    if (echo_permitted) check(ping_icmp_elapsed(loopback, 1000).answer.has_value(), "echo answers");
    check.exit();
  };
  EXPECT_EXIT(probe(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace selvaro

// A small Ethernet LAN for tests that need other hosts' hardware addresses.
//
// TestLan (root only) puts a bridge into this process's namespace and joins
// each test host to it: a namespace of its own behind a veth pair whose far
// end carries the hardware address the test chose.
//
//   this process                           namespace per host
//   bridge()  198.18.N.1/24  <-- bridge -->  198.18.N.k/24  (chosen MAC)
//             fdNN:...::1/64                 fdNN:...::k/64
//
// N comes from the same reservation as TestNet's, so both kinds of network
// can exist side by side in parallel processes. Traffic to these addresses
// never leaves the machine: unreachable routes fence the subnets while the
// bridge is down. Everything is removed by the destructor.
//
// Typical use:
//   std::string why;
//   auto lan = TestLan::create(why);
//   if (!lan) GTEST_SKIP() << why;
//   ASSERT_TRUE(lan->add_host(5, "00:1b:21:12:34:56"));
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/netns.hpp"

namespace selvaro::testing {

class TestLan {
 public:
  static std::unique_ptr<TestLan> create(std::string& why_not);

  TestLan(const TestLan&) = delete;
  TestLan& operator=(const TestLan&) = delete;
  ~TestLan();

  const std::string& bridge() const { return bridge_; }
  std::string v4(int k) const;
  std::string v6(int k) const;
  std::string host_v4() const { return v4(1); }
  std::string host_v6() const { return v6(1); }

  // Adds host k (2 to 254) with hardware address `mac` and the addresses
  // v4(k) and v6(k); returns once its link carries packets.
  bool add_host(int k, const std::string& mac);
  // Makes host k drop every TCP and ICMP packet it receives (an nftables
  // rule in its namespace), but still answer address resolution: ARP is not
  // filtered, and IPv6 neighbour solicitations and advertisements pass.
  bool hide_host(int k);
  // Runs a command inside host k's namespace; its exit status.
  int exec_inside(int k, const std::vector<std::string>& argv);
  // Runs `work` on a thread of its own inside host k's namespace; false when
  // the namespace could not be entered.
  bool run_inside(int k, const std::function<void()>& work);
  // Opens a listening TCP socket inside host k's namespace.
  TcpListener listen_tcp(int k, const std::string& address, std::uint16_t port = 0);

  std::string ns_name(int k) const;

 private:
  TestLan(int index, int lock_fd);
  bool build(std::string& why_not);
  void remove_all() const;

  int index_;
  int lock_fd_;
  std::string bridge_;
  std::vector<int> hosts_;
};

}  // namespace selvaro::testing

// A private test network for tests that need real hosts beside loopback.
//
// TestNet (root only) creates a network namespace ("the peer") and joins it to
// this process's namespace by a veth pair:
//
//   this process                          namespace ns_name()
//   host_if()  198.18.N.1/24  <-- veth -->  198.18.N.2/24  peer_if()
//              fdNN:...::1/64                fdNN:...::2/64
//
// N is chosen per instance (a /24 of 198.18.0.0/15, IPv6 a /64 of fd00::/8),
// reserved across processes with a lock file, so tests in several processes
// can each hold their own network at the same time. Traffic to these
// addresses never leaves the machine. The destructor removes the namespace
// and the veth pair; stale leftovers of a crashed run with the same N are
// removed when N is taken again.
//
// What the network offers a test:
// - peer_v4()/peer_v6(): a host that answers ICMP echo and refuses (RST) every
//   TCP port nobody listens on; listen_tcp() opens ports on it;
// - add_peer_address(): further hosts (more addresses on the peer side);
// - silent_v4()/silent_v6(): an address in the subnet that nobody owns: no
//   neighbour answers, so a TCP connect or an ICMP echo never completes
//   (a "filtered" host; the kernel gives up only after seconds);
// - host_v4()/host_v6(): this side's own addresses, with host_mac() as the
//   hardware address of host_if() (fixed per N, see host_mac());
// - set_link_up(false): takes the link down, so every peer goes silent.
//
// Typical use:
//   std::string why;
//   auto net = TestNet::create(why);
//   if (!net) GTEST_SKIP() << why;
//   auto port = net->listen_tcp(net->peer_v4());
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace selvaro::testing {

// A listening TCP socket; closed when the object goes away.
class TcpListener {
 public:
  TcpListener() = default;
  TcpListener(int fd, std::uint16_t port) : fd_(fd), port_(port) {}
  TcpListener(TcpListener&& other) noexcept;
  TcpListener& operator=(TcpListener&& other) noexcept;
  ~TcpListener();

  bool valid() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  std::uint16_t port() const { return port_; }
  // Accepts and closes every connection waiting in the backlog; returns how many.
  int drain();
  // Starts listening on a socket bind_tcp_here() made; false on failure.
  bool listen();

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

// Opens a listening TCP socket in the calling thread's network namespace on
// `address` (IPv4 or IPv6 text) and `port` (0: any free port). Invalid on failure.
TcpListener listen_tcp_here(const std::string& address, std::uint16_t port = 0);
// The same socket bound but not yet listening: connections to it are refused
// until listen(), and the port is held meanwhile (no connection gets it as
// its source port).
TcpListener bind_tcp_here(const std::string& address, std::uint16_t port = 0);

// Host k of test network N: 198.(18 + N / 256).(N % 256).k, and
// fd53:4c56:<N + 1>::<k> in the canonical RFC 5952 form.
std::string test_net_v4(int network, int k);
std::string test_net_v6(int network, int k);

class TestNet {
 public:
  // Builds the network; nothing, with the reason in `why_not`, when this
  // process may not (not root, no network namespaces, no `ip`).
  static std::unique_ptr<TestNet> create(std::string& why_not);

  TestNet(const TestNet&) = delete;
  TestNet& operator=(const TestNet&) = delete;
  ~TestNet();

  const std::string& ns_name() const { return ns_name_; }
  const std::string& host_if() const { return host_if_; }
  const std::string& peer_if() const { return peer_if_; }

  // "198.18.N.0/24" and "fdNN:...::/64".
  std::string subnet_v4() const;
  std::string subnet_v6() const;
  // Address k of the /24 as text, e.g. v4(7) == "198.18.N.7".
  std::string v4(int k) const;
  std::string v6(int k) const;
  std::string host_v4() const { return v4(1); }
  std::string peer_v4() const { return v4(2); }
  std::string silent_v4() const { return v4(3); }
  std::string host_v6() const { return v6(1); }
  std::string peer_v6() const { return v6(2); }
  std::string silent_v6() const { return v6(3); }
  // Lowercase colon text of the two veth ends' hardware addresses.
  std::string host_mac() const;
  std::string peer_mac() const;

  // Adds `address` (plain text, put into the subnet's prefix) to the peer side.
  bool add_peer_address(const std::string& address);
  // Sets the host side of the veth link up or down (down: every peer is silent);
  // up returns once the link carries packets again.
  bool set_link_up(bool up);

  // Opens a listening TCP socket inside the namespace (see listen_tcp_here).
  TcpListener listen_tcp(const std::string& address, std::uint16_t port = 0);
  // Runs `f` on a temporary thread that has entered the namespace; sockets it
  // opens stay in the namespace. False when the namespace could not be entered.
  bool run_inside(const std::function<void()>& f);
  // Runs a command inside the namespace (`ip netns exec`); its exit status.
  int exec_inside(const std::vector<std::string>& argv);

 private:
  explicit TestNet(int index, int lock_fd);
  bool build(std::string& why_not);

  int index_;
  int lock_fd_;
  std::string ns_name_, host_if_, peer_if_;
  bool fenced_ = false;
  void remove_fences() const;
  bool built_ = false;
};

// Runs `argv` (no shell) and waits up to 10 s; its exit status, -1 when it
// could not start or did not end.
int run_command(const std::vector<std::string>& argv);

// Takes a free /24 of 198.18.0.0/15 (its index, 0 to 511) for this process,
// locked across processes until `lock_fd` is closed; -1 with the reason
// when none can be taken. TestNet and TestLan share the numbers.
int reserve_test_network(int& lock_fd, std::string& why_not);

// Waits (at most five seconds) until `interface` in this namespace reports
// "up", i.e. carries packets.
bool wait_until_up(const std::string& interface);

}  // namespace selvaro::testing

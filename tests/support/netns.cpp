#include "support/netns.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#include <utility>

#include "support/process.hpp"

namespace selvaro::testing {

namespace {

constexpr int kNetworks = 512;  // the /24s of 198.18.0.0/15
constexpr const char* kLockDir = "/run/selvaro-testnet";

std::string hex(int value) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%x", value);
  return buffer;
}

std::string mac_text(int side, int index) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "02:53:56:%02x:%02x:%02x", side, index >> 8, index & 0xFF);
  return buffer;
}

bool exists(const std::string& path) {
  return std::filesystem::exists(path);
}

}  // namespace

// A veth end reports "up" only once both ends are up and it has a carrier;
// before that the first packets are dropped. Bounded at five seconds.
bool wait_until_up(const std::string& interface) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (;;) {
    std::ifstream in("/sys/class/net/" + interface + "/operstate");
    std::string state;
    in >> state;
    if (state == "up") return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

int run_command(const std::vector<std::string>& argv) {
  auto child = ChildProcess::start(argv);
  if (!child.started()) return -1;
  const auto status = child.wait(std::chrono::seconds(10));
  return status ? *status : -1;
}

TcpListener::TcpListener(TcpListener&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), port_(other.port_) {}

TcpListener& TcpListener::operator=(TcpListener&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    port_ = other.port_;
  }
  return *this;
}

TcpListener::~TcpListener() {
  if (fd_ >= 0) ::close(fd_);
}

int TcpListener::drain() {
  int count = 0;
  for (;;) {
    const int c = ::accept4(fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (c < 0) return count;
    ::close(c);
    ++count;
  }
}

bool TcpListener::listen() {
  return fd_ >= 0 && ::listen(fd_, SOMAXCONN) == 0;
}

TcpListener listen_tcp_here(const std::string& address, std::uint16_t port) {
  TcpListener socket = bind_tcp_here(address, port);
  if (!socket.listen()) return {};
  return socket;
}

TcpListener bind_tcp_here(const std::string& address, std::uint16_t port) {
  sockaddr_storage storage{};
  socklen_t size = 0;
  int family = AF_INET;
  auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
  if (::inet_pton(AF_INET, address.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(port);
    size = sizeof *v4;
  } else if (::inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr) == 1) {
    family = AF_INET6;
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(port);
    size = sizeof *v6;
  } else {
    return {};
  }
  const int fd = ::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return {};
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&storage), size) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &size) != 0) {
    ::close(fd);
    return {};
  }
  const std::uint16_t bound = ntohs(family == AF_INET ? v4->sin_port : v6->sin6_port);
  return TcpListener(fd, bound);
}

TestNet::TestNet(int index, int lock_fd)
    : index_(index),
      lock_fd_(lock_fd),
      ns_name_("selvaro-tn" + std::to_string(index)),
      host_if_("svh" + std::to_string(index)),
      peer_if_("svp" + std::to_string(index)) {}

int reserve_test_network(int& lock_fd, std::string& why_not) {
  ::mkdir(kLockDir, 0755);
  // Spread the starting point so that parallel processes rarely contend.
  const int start = static_cast<int>(::getpid() * 31 % kNetworks);
  for (int i = 0; i < kNetworks; ++i) {
    const int index = (start + i) % kNetworks;
    const std::string path = std::string(kLockDir) + "/" + std::to_string(index) + ".lock";
    const int fd = ::open(path.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644);
    if (fd < 0) {
      why_not = "cannot create lock files in " + std::string(kLockDir);
      return -1;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      ::close(fd);
      continue;
    }
    lock_fd = fd;
    return index;
  }
  why_not = "all test networks are taken";
  return -1;
}

std::unique_ptr<TestNet> TestNet::create(std::string& why_not) {
  if (::geteuid() != 0) {
    why_not = "the test network needs root (network namespaces, veth)";
    return nullptr;
  }
  int fd = -1;
  const int index = reserve_test_network(fd, why_not);
  if (index < 0) return nullptr;
  std::unique_ptr<TestNet> net(new TestNet(index, fd));
  if (!net->build(why_not)) return nullptr;
  return net;
}

bool TestNet::build(std::string& why_not) {
  // Leftovers of a crashed run that held the same number.
  if (exists("/sys/class/net/" + host_if_)) run_command({"ip", "link", "del", host_if_});
  if (exists("/run/netns/" + ns_name_)) run_command({"ip", "netns", "del", ns_name_});
  remove_fences();

  // Fences first: while the veth link is down its subnet route is gone, and
  // without these routes test traffic would follow the default route out of
  // the machine. A low-priority unreachable route keeps it here.
  if (run_command({"ip", "route", "add", "unreachable", subnet_v4(), "metric", "9999"}) != 0 ||
      run_command({"ip", "-6", "route", "add", "unreachable", subnet_v6(), "metric", "9999"}) !=
          0) {
    remove_fences();
    why_not = "cannot fence the test subnets (ip route add unreachable)";
    return false;
  }
  fenced_ = true;

  if (run_command({"ip", "netns", "add", ns_name_}) != 0) {
    why_not = "cannot create a network namespace (ip netns add)";
    return false;
  }
  built_ = true;
  const std::vector<std::vector<std::string>> steps = {
      {"ip", "link", "add", host_if_, "address", host_mac(), "type", "veth", "peer", "name",
       peer_if_, "address", peer_mac()},
      {"ip", "link", "set", peer_if_, "netns", ns_name_},
      {"ip", "addr", "add", host_v4() + "/24", "dev", host_if_},
      {"ip", "-6", "addr", "add", host_v6() + "/64", "dev", host_if_, "nodad"},
      {"ip", "link", "set", host_if_, "up"},
      {"ip", "-n", ns_name_, "link", "set", "lo", "up"},
      {"ip", "-n", ns_name_, "addr", "add", peer_v4() + "/24", "dev", peer_if_},
      {"ip", "-n", ns_name_, "-6", "addr", "add", peer_v6() + "/64", "dev", peer_if_, "nodad"},
      {"ip", "-n", ns_name_, "link", "set", peer_if_, "up"},
  };
  for (const auto& step : steps) {
    if (run_command(step) != 0) {
      why_not = "cannot set up the test network:";
      for (const auto& a : step) why_not += " " + a;
      return false;
    }
  }
  if (!wait_until_up(host_if_)) {
    why_not = "the test network's link did not come up";
    return false;
  }
  return true;
}

TestNet::~TestNet() {
  if (built_) {
    // Deleting one end removes both, also while sockets keep the namespace alive.
    if (exists("/sys/class/net/" + host_if_)) run_command({"ip", "link", "del", host_if_});
    run_command({"ip", "netns", "del", ns_name_});
  }
  if (fenced_) remove_fences();
  ::close(lock_fd_);
}

void TestNet::remove_fences() const {
  run_command({"ip", "route", "del", "unreachable", subnet_v4(), "metric", "9999"});
  run_command({"ip", "-6", "route", "del", "unreachable", subnet_v6(), "metric", "9999"});
}

std::string TestNet::subnet_v4() const {
  return v4(0) + "/24";
}
std::string TestNet::subnet_v6() const {
  return v6(0) + "/64";
}

std::string test_net_v4(int network, int k) {
  return "198." + std::to_string(18 + network / 256) + "." + std::to_string(network % 256) + "." +
         std::to_string(k);
}

std::string test_net_v6(int network, int k) {
  // Printed back by inet_ntop so that the text is the canonical RFC 5952 form.
  std::string raw = "fd53:4c56:" + hex(network + 1) + "::" + hex(k);
  in6_addr addr{};
  if (::inet_pton(AF_INET6, raw.c_str(), &addr) != 1) return raw;
  char buffer[INET6_ADDRSTRLEN];
  return ::inet_ntop(AF_INET6, &addr, buffer, sizeof buffer) ? buffer : raw;
}

std::string TestNet::v4(int k) const {
  return test_net_v4(index_, k);
}

std::string TestNet::v6(int k) const {
  return test_net_v6(index_, k);
}

std::string TestNet::host_mac() const {
  return mac_text(1, index_);
}
std::string TestNet::peer_mac() const {
  return mac_text(2, index_);
}

bool TestNet::add_peer_address(const std::string& address) {
  const bool v6 = address.find(':') != std::string::npos;
  std::vector<std::string> argv = {"ip", "-n", ns_name_};
  if (v6) argv.emplace_back("-6");
  for (const char* a : {"addr", "add"}) argv.emplace_back(a);
  argv.push_back(address + (v6 ? "/64" : "/24"));
  argv.emplace_back("dev");
  argv.push_back(peer_if_);
  if (v6) argv.emplace_back("nodad");
  return run_command(argv) == 0;
}

bool TestNet::set_link_up(bool up) {
  if (run_command({"ip", "link", "set", host_if_, up ? "up" : "down"}) != 0) return false;
  return !up || wait_until_up(host_if_);
}

bool TestNet::run_inside(const std::function<void()>& f) {
  bool entered = false;
  std::thread worker([&] {
    const int ns = ::open(("/run/netns/" + ns_name_).c_str(), O_RDONLY | O_CLOEXEC);
    if (ns < 0) return;
    entered = ::setns(ns, CLONE_NEWNET) == 0;
    ::close(ns);
    if (entered) f();
  });
  worker.join();
  return entered;
}

TcpListener TestNet::listen_tcp(const std::string& address, std::uint16_t port) {
  TcpListener listener;
  run_inside([&] { listener = listen_tcp_here(address, port); });
  return listener;
}

int TestNet::exec_inside(const std::vector<std::string>& argv) {
  std::vector<std::string> full = {"ip", "netns", "exec", ns_name_};
  full.insert(full.end(), argv.begin(), argv.end());
  return run_command(full);
}

}  // namespace selvaro::testing

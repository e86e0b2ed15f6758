#include "support/test_lan.hpp"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <thread>

namespace selvaro::testing {

TestLan::TestLan(int index, int lock_fd)
    : index_(index), lock_fd_(lock_fd), bridge_("svlb" + std::to_string(index)) {}

std::unique_ptr<TestLan> TestLan::create(std::string& why_not) {
  if (::geteuid() != 0) {
    why_not = "the test LAN needs root (network namespaces, bridge, veth)";
    return nullptr;
  }
  int fd = -1;
  const int index = reserve_test_network(fd, why_not);
  if (index < 0) return nullptr;
  std::unique_ptr<TestLan> lan(new TestLan(index, fd));
  if (!lan->build(why_not)) return nullptr;
  return lan;
}

std::string TestLan::v4(int k) const {
  return test_net_v4(index_, k);
}

std::string TestLan::v6(int k) const {
  return test_net_v6(index_, k);
}

std::string TestLan::ns_name(int k) const {
  return "selvaro-lan" + std::to_string(index_) + "-" + std::to_string(k);
}

void TestLan::remove_all() const {
  for (int k = 2; k < 255; ++k) {
    if (std::filesystem::exists("/run/netns/" + ns_name(k)))
      run_command({"ip", "netns", "del", ns_name(k)});
  }
  if (std::filesystem::exists("/sys/class/net/" + bridge_))
    run_command({"ip", "link", "del", bridge_});
  run_command({"ip", "route", "del", "unreachable", v4(0) + "/24", "metric", "9999"});
  run_command({"ip", "-6", "route", "del", "unreachable", v6(0) + "/64", "metric", "9999"});
}

bool TestLan::build(std::string& why_not) {
  remove_all();  // leftovers of a crashed run with the same number
  // Fences first: while the bridge is down, test traffic must not follow the
  // default route out of the machine.
  if (run_command({"ip", "route", "add", "unreachable", v4(0) + "/24", "metric", "9999"}) != 0 ||
      run_command({"ip", "-6", "route", "add", "unreachable", v6(0) + "/64", "metric", "9999"}) !=
          0) {
    why_not = "cannot fence the test subnets (ip route add unreachable)";
    return false;
  }
  const std::vector<std::vector<std::string>> steps = {
      {"ip", "link", "add", bridge_, "type", "bridge", "stp_state", "0", "forward_delay", "0"},
      {"ip", "addr", "add", host_v4() + "/24", "dev", bridge_},
      {"ip", "-6", "addr", "add", host_v6() + "/64", "dev", bridge_, "nodad"},
      {"ip", "link", "set", bridge_, "up"},
  };
  for (const auto& step : steps) {
    if (run_command(step) != 0) {
      why_not = "cannot set up the test LAN:";
      for (const auto& a : step) why_not += " " + a;
      return false;
    }
  }
  return true;
}

TestLan::~TestLan() {
  remove_all();
  ::close(lock_fd_);
}

bool TestLan::add_host(int k, const std::string& mac) {
  if (k < 2 || k > 254 || std::find(hosts_.begin(), hosts_.end(), k) != hosts_.end()) return false;
  const std::string ns = ns_name(k);
  const std::string near = "svl" + std::to_string(index_) + "h" + std::to_string(k);
  const std::string far = "svl" + std::to_string(index_) + "p" + std::to_string(k);
  if (run_command({"ip", "netns", "add", ns}) != 0) return false;
  hosts_.push_back(k);
  const std::vector<std::vector<std::string>> steps = {
      // The address is set before the link goes up, as a real card has it.
      {"ip", "link", "add", near, "type", "veth", "peer", "name", far, "address", mac},
      {"ip", "link", "set", far, "netns", ns},
      {"ip", "-n", ns, "link", "set", far, "name", "eth0"},
      {"ip", "-n", ns, "link", "set", "lo", "up"},
      {"ip", "-n", ns, "addr", "add", v4(k) + "/24", "dev", "eth0"},
      {"ip", "-n", ns, "-6", "addr", "add", v6(k) + "/64", "dev", "eth0", "nodad"},
      {"ip", "-n", ns, "link", "set", "eth0", "up"},
      {"ip", "link", "set", near, "master", bridge_},
      {"ip", "link", "set", near, "up"},
  };
  for (const auto& step : steps) {
    if (run_command(step) != 0) return false;
  }
  return wait_until_up(near) && wait_until_up(bridge_);
}

bool TestLan::hide_host(int k) {
  const std::vector<std::vector<std::string>> rules = {
      {"nft", "add", "table", "inet", "hide"},
      {"nft", "add", "chain", "inet", "hide", "in",
       "{ type filter hook input priority 0; policy accept; }"},
      {"nft", "add", "rule", "inet", "hide", "in", "icmpv6", "type",
       "{ nd-neighbor-solicit, nd-neighbor-advert }", "accept"},
      {"nft", "add", "rule", "inet", "hide", "in", "meta", "l4proto", "{ tcp, icmp, ipv6-icmp }",
       "drop"},
  };
  for (const auto& rule : rules) {
    if (exec_inside(k, rule) != 0) return false;
  }
  return true;
}

int TestLan::exec_inside(int k, const std::vector<std::string>& argv) {
  std::vector<std::string> full = {"ip", "netns", "exec", ns_name(k)};
  full.insert(full.end(), argv.begin(), argv.end());
  return run_command(full);
}

bool TestLan::run_inside(int k, const std::function<void()>& work) {
  // The same way TestNet enters its namespace: a thread of its own.
  bool ran = false;
  std::thread worker([&] {
    const int ns = ::open(("/run/netns/" + ns_name(k)).c_str(), O_RDONLY | O_CLOEXEC);
    if (ns < 0) return;
    if (::setns(ns, CLONE_NEWNET) == 0) {
      work();
      ran = true;
    }
    ::close(ns);
  });
  worker.join();
  return ran;
}

TcpListener TestLan::listen_tcp(int k, const std::string& address, std::uint16_t port) {
  TcpListener listener;
  run_inside(k, [&] { listener = listen_tcp_here(address, port); });
  return listener;
}

}  // namespace selvaro::testing

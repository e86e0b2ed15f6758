// Privileges and network settings a test changes in a forked child or its
// own network namespace: capabilities, the unprivileged echo socket's range.
#pragma once

#include <linux/capability.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>

#include "core/unique_fd.hpp"

namespace selvaro::testing {

// In a forked child: drops every capability of the process (CAP_NET_RAW
// among them). False when the kernel refuses.
inline bool drop_all_capabilities() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2]{};
  if (::syscall(SYS_capget, &header, data) != 0) return false;
  for (auto& d : data) d.effective = d.permitted = d.inheritable = 0;
  return ::syscall(SYS_capset, &header, data) == 0;
}

inline bool have_raw_sockets() {
  return UniqueFd(::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP)).get() >= 0;
}

// Opens (0 to 2^31-1, as Debian's systemd does) or closes ("1 0", the
// kernel's default) the unprivileged echo socket for the calling thread's
// network namespace. False when the setting did not take.
inline bool set_ping_group_range(bool open) {
  const std::string value = open ? "0\t2147483647" : "1\t0";
  const char* path = "/proc/sys/net/ipv4/ping_group_range";
  { std::ofstream(path) << value << "\n"; }
  std::ifstream in(path);
  std::string low, high;
  in >> low >> high;
  return low + "\t" + high == value;
}

// In a forked child: moves the process into a new network namespace that
// holds only loopback, up, with the echo socket opened or closed.
inline bool enter_loopback_only_net(bool ping_range_open) {
  if (::unshare(CLONE_NEWNET) != 0) return false;
  const UniqueFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  if (!fd || ::ioctl(fd.get(), SIOCGIFFLAGS, &request) != 0) return false;
  request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
  if (::ioctl(fd.get(), SIOCSIFFLAGS, &request) != 0) return false;
  return set_ping_group_range(ping_range_open);
}

}  // namespace selvaro::testing

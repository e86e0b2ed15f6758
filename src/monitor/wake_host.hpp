// The row's "Wecken": a Wake-on-LAN packet for a watched host.
#pragma once

#include <string>

namespace selvaro {

// The line that tells what happened.
struct WakeNotice {
  std::string text;
  bool sent = false;
};

// Whether `mac` is a hardware address a packet can be built for.
bool can_wake(const std::string& mac);

// Sends the magic packet for `mac` to port 9 of the broadcast address of the
// local network that holds `ip`; nothing is sent when no such network is
// found. Quick: one interface list read and one datagram; any thread.
WakeNotice wake_host(const std::string& name, const std::string& ip, const std::string& mac);

}  // namespace selvaro

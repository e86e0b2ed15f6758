// A host as a scan or the kernel's neighbour table saw it: what the device
// list learns from the scanner, and the tabs hand each other.
#pragma once

#include <string>
#include <vector>

namespace selvaro {

struct HostSighting {
  std::string ip;
  std::string mac;  // empty when none is known (a host behind a router)
  std::string name;
  std::string model;
  std::string maker;  // what the device said of its maker
  std::string kind;   // an id of the scanner's device kinds
  std::vector<std::string> ipv6;
};

}  // namespace selvaro

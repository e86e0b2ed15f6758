// One watched host as the user set it up: what the list's file keeps, what
// the add row and a scan finding make, and what the loop checks.
#pragma once

#include <cstdint>
#include <string>

#include "monitor/check_spec.hpp"

namespace selvaro {

struct WatchTarget {
  std::string name;
  std::string ip;
  std::string mac;
  CheckSpec check{};
  // Stable identity, assigned when the host is added and kept in the watch
  // list's file, so that a monitoring cycle's results can be merged into a
  // list edited meanwhile and the kept figures find their host after a
  // restart. 0: none yet, one is given when the host joins the list.
  std::uint64_t id = 0;

  bool operator==(const WatchTarget&) const = default;
};

}  // namespace selvaro

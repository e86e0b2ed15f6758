// The interface address list of getifaddrs, freed with it.
#pragma once

#include <ifaddrs.h>

#include <memory>

namespace selvaro {

struct IfaddrsDeleter {
  void operator()(ifaddrs* list) const { ::freeifaddrs(list); }
};
using IfaddrsList = std::unique_ptr<ifaddrs, IfaddrsDeleter>;

// The current list; empty when it cannot be read.
inline IfaddrsList read_ifaddrs() {
  ifaddrs* raw = nullptr;
  if (::getifaddrs(&raw) != 0) return {};
  return IfaddrsList(raw);
}

}  // namespace selvaro

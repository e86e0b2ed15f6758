#include "monitor/monitored_host.hpp"

#include <algorithm>

namespace selvaro {

void RecentOutages::push(const OutageSpan& span) {
  if (size == kCapacity) {
    std::shift_left(spans.begin(), spans.end(), 1);
    --size;
  }
  spans[size++] = span;
}

}  // namespace selvaro

#include "monitor/monitor_state.hpp"

#include <algorithm>

namespace selvaro {

MonitorState::~MonitorState() {
  const auto list = hosts->copy();
  const bool counted = std::any_of(list.begin(), list.end(),
                                   [](const MonitoredHost& h) { return h.counts.checked > 0; });
  if (counted) journal->save_figures(list);
}

}  // namespace selvaro

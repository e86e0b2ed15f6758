#include "scanner/host_step.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "scanner/steps/host_step_rows.hpp"

namespace selvaro {

std::span<const HostStep> host_steps() {
  // Phase by phase; within a phase, the order of the traffic.
  static const std::array<HostStep, kStepCount> steps{
      reverse_lookup_step(),     echo_step(),         ports_step(),
      neighbour_fallback_step(), device_names_step(), services_step(),
  };
  return steps;
}

std::span<const HostStep* const> optional_steps() {
  static const std::vector<const HostStep*> options = [] {
    std::vector<const HostStep*> list;
    for (const HostStep& step : host_steps())
      if (step.option != nullptr) list.push_back(&step);
    std::stable_sort(list.begin(), list.end(), [](const HostStep* a, const HostStep* b) {
      return a->option->shown_at < b->option->shown_at;
    });
    return list;
  }();
  return options;
}

std::string_view option_key(const StepOption& option) {
  std::string_view key = option.flag;
  if (key.starts_with("--")) key.remove_prefix(2);
  if (key.starts_with("no-")) key.remove_prefix(3);
  return key;
}

StepSet default_steps() {
  StepSet steps = StepSet::all();
  for (const HostStep* step : optional_steps())
    if (step->option->off_by_default) steps.set(step->id, false);
  return steps;
}

}  // namespace selvaro

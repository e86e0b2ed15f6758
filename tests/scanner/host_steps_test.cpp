#include "scanner/host_step.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>

namespace selvaro {
namespace {

TEST(HostSteps, EveryStepOnceInPhaseOrder) {
  std::set<StepId> seen;
  StepPhase last = StepPhase::BeforePorts;
  for (const HostStep& step : host_steps()) {
    SCOPED_TRACE(step.label);
    EXPECT_TRUE(seen.insert(step.id).second);
    EXPECT_GE(step.phase, last);
    last = step.phase;
    EXPECT_NE(step.run, nullptr);
    EXPECT_FALSE(std::string_view(step.label).empty());
  }
  EXPECT_EQ(seen.size(), kStepCount);
}

// The traffic of a host: its name first, then the echo, then the ports, and
// the neighbour entry once nothing answered, then what the device says of
// itself and what answers on its open ports.
TEST(HostSteps, TodaysOrder) {
  const auto steps = host_steps();
  ASSERT_EQ(steps.size(), 6u);
  EXPECT_EQ(steps[0].id, StepId::ReverseLookup);
  EXPECT_EQ(steps[1].id, StepId::Echo);
  EXPECT_EQ(steps[2].id, StepId::Ports);
  EXPECT_EQ(steps[2].phase, StepPhase::PerOpenPort);
  EXPECT_EQ(steps[3].id, StepId::NeighbourFallback);
  EXPECT_EQ(steps[3].phase, StepPhase::AfterPorts);
  EXPECT_EQ(steps[4].id, StepId::DeviceNames);
  EXPECT_EQ(steps[5].id, StepId::Services);
}

TEST(HostSteps, OptionsAreCompleteAndDistinct) {
  std::set<std::string> flags, checkboxes;
  int last_place = -1;
  for (const HostStep* step : optional_steps()) {
    SCOPED_TRACE(step->label);
    ASSERT_NE(step->option, nullptr);
    ASSERT_NE(step->option->flag, nullptr);
    ASSERT_NE(step->option->checkbox, nullptr);
    ASSERT_NE(step->option->help, nullptr);
    // A step that is on unless turned off has a flag that turns it off.
    EXPECT_EQ(std::string_view(step->option->flag).starts_with("--no-"),
              !step->option->off_by_default);
    EXPECT_TRUE(flags.insert(step->option->flag).second);
    EXPECT_TRUE(checkboxes.insert(step->option->checkbox).second);
    EXPECT_GT(step->option->shown_at, last_place);
    last_place = step->option->shown_at;
  }
  EXPECT_EQ(flags, (std::set<std::string>{"--no-icmp", "--no-names", "--no-rdns", "--services"}));
}

TEST(HostSteps, ServiceDetectionIsOffUnlessAskedFor) {
  const StepSet defaults = default_steps();
  EXPECT_FALSE(defaults.contains(StepId::Services));
  for (const StepId on : {StepId::ReverseLookup, StepId::Echo, StepId::Ports,
                          StepId::NeighbourFallback, StepId::DeviceNames})
    EXPECT_TRUE(defaults.contains(on));
}

TEST(HostSteps, StepSetHoldsWhatWasTurnedOn) {
  const StepSet none;
  const StepSet all = StepSet::all();
  for (const HostStep& step : host_steps()) {
    EXPECT_FALSE(none.contains(step.id));
    EXPECT_TRUE(all.contains(step.id));
  }
  StepSet some{StepId::Echo};
  EXPECT_TRUE(some.contains(StepId::Echo));
  EXPECT_FALSE(some.contains(StepId::ReverseLookup));
  some.set(StepId::Echo, false);
  EXPECT_EQ(some, none);
}

}  // namespace
}  // namespace selvaro

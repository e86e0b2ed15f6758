// What the user does with the loss rule, and its file at start and end.
#pragma once

#include "monitor/loss_alert.hpp"

namespace selvaro {

struct MonitorState;
class TaskContext;

// Reads the rule's file into the state (GUI thread, at start).
void load_loss_rule(MonitorState& state);
// Sets the rule (its numbers held to their ranges) for the loop's next cycle
// and saves it on the pool when it changed.
void set_loss_rule(MonitorState& state, TaskContext& ctx, LossAlertRule rule);

}  // namespace selvaro

// The loss rule's inputs in the monitor's control row:
// "[ ] Verlust über [20] % in [5] Zyklen".
#pragma once

#include "core/shared.hpp"
#include "monitor/loss_alert.hpp"

namespace selvaro {

// Draws the rule's inputs on the current line and stores a change into `rule`.
void draw_loss_rule_row(const Shared<LossAlertRule>& rule);

}  // namespace selvaro

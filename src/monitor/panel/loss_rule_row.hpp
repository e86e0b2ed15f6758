// The loss rule's inputs in the monitor's control row:
// "[ ] Verlust über [20] % in [5] Zyklen".
#pragma once

namespace selvaro {

struct MonitorState;
class GuiContext;

// Draws the rule's inputs on the current line; a change is set and saved.
void draw_loss_rule_row(MonitorState& state, GuiContext& ctx);

}  // namespace selvaro

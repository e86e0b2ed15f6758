#pragma once

namespace selvaro {

struct MonitorState;
class GuiContext;

void draw_monitor_panel(MonitorState& state, GuiContext& ctx);

}  // namespace selvaro

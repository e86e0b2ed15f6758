#pragma once

namespace selvaro {

struct MonitorState;
class GuiContext;
class DeviceDirectory;

// `devices`: the devices tab's list, whose names the user gave stand beside
// the hosts' own; null: none.
void draw_monitor_panel(MonitorState& state, GuiContext& ctx,
                        const DeviceDirectory* devices = nullptr);

}  // namespace selvaro

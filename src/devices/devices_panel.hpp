// The devices tab: the watch's switch and settings, the filter, the list.
#pragma once

namespace selvaro {

class GuiContext;
class WatchList;
struct DevicesState;

// `watch_list` (the monitor's) gives the row menu its "Zur Überwachung
// hinzufügen"; null: no such entry.
void draw_devices_panel(DevicesState& state, GuiContext& ctx, WatchList* watch_list);

}  // namespace selvaro

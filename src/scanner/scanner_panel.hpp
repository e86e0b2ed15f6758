#pragma once

namespace selvaro {

struct ScannerState;
struct WatchListLink;
class GuiContext;

// `watch`: the monitor's watch list for the rows' menu; null, no menu.
void draw_scanner_panel(ScannerState& state, GuiContext& ctx, const WatchListLink* watch = nullptr);

}  // namespace selvaro

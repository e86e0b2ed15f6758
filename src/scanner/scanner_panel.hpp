#pragma once

#include "scanner/results_table.hpp"

namespace selvaro {

struct ScannerState;
struct WatchListLink;
class GuiContext;

// `watch`: the monitor's watch list for the rows' menu; null, no menu.
// True when the user changed an option (a step's checkbox, "IPv6-Nachbarn").
bool draw_scanner_panel(ScannerState& state, GuiContext& ctx, const WatchListLink* watch = nullptr,
                        const OwnNames* own_names = nullptr);

}  // namespace selvaro

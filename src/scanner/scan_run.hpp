// The scan run: expands the target, probes every address, fills scan_results.
#pragma once

namespace selvaro {

class GuiApp;
class GuiContext;

// GUI thread, the start button: sets is_scanning, empties scan_results and
// spawns a detached run with copies of the inputs.
void start_scan(GuiApp& app, GuiContext& ctx);
// GUI thread, the cancel button: clears is_scanning.
void cancel_scan(GuiApp& app);

}  // namespace selvaro

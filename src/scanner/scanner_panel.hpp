#pragma once

namespace selvaro {

struct ScannerState;
class GuiContext;

void draw_scanner_panel(ScannerState& state, GuiContext& ctx);

}  // namespace selvaro

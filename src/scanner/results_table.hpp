// The scan results table: every finding as one row of a striped grid inside
// a vertical scroll area.
#pragma once

#include <vector>

#include "core/shared.hpp"
#include "net/mac_vendors.hpp"
#include "scanner/result_order.hpp"
#include "scanner/scan_result.hpp"

namespace selvaro {

class GuiContext;

// Which rows are laid out. The user sees the same table either way; drawing
// only the rows in view keeps a frame short however many findings there are.
enum class RowClipping { VisibleOnly, AllRows };

// Draws the table into the rest of the current window. Holds the list's lock
// while drawing the grid. A click on a row's browser button hands that
// finding's URL to the default browser; a click on a column's header changes
// `order` (the rows are shown in its order; `generation` changes whenever the
// list is replaced rather than appended to). Hovering a port shows its
// service name; hovering a hardware address its maker, from `vendors`, whose
// load the first row starts (no maker until it is done).
void draw_results_table(const Shared<std::vector<ScanResult>>& results, ResultOrder& order,
                        std::uint64_t generation, GuiContext& ctx,
                        RowClipping clipping = RowClipping::VisibleOnly,
                        MacVendorSource* vendors = nullptr);

}  // namespace selvaro

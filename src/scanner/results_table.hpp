// The scan results table: every finding as one row of a striped grid inside
// a vertical scroll area.
#pragma once

#include <vector>

#include "app/records.hpp"
#include "app/shared.hpp"

namespace selvaro {

class GuiContext;

// Which rows are laid out. The user sees the same table either way; drawing
// only the rows in view keeps a frame short however many findings there are.
enum class RowClipping { VisibleOnly, AllRows };

// Draws the table into the rest of the current window. Holds the list's lock
// while drawing the grid. A click on a row's browser button hands that
// finding's URL to the default browser.
void draw_results_table(const Shared<std::vector<ScanResult>>& results, GuiContext& ctx,
                        RowClipping clipping = RowClipping::VisibleOnly);

}  // namespace selvaro

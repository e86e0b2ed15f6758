// The scan results table: every finding as one row of a striped grid inside
// a vertical scroll area.
#pragma once

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "core/shared.hpp"
#include "net/mac_vendors.hpp"
#include "scanner/result_cells.hpp"
#include "scanner/result_order.hpp"
#include "scanner/scan_changes.hpp"
#include "scanner/scan_result.hpp"

namespace selvaro {

class GuiContext;

// Which rows are laid out. The user sees the same table either way; drawing
// only the rows in view keeps a frame short however many findings there are.
enum class RowClipping { VisibleOnly, AllRows };

// The monitor's watch list as a row's menu sees it (the application wires it;
// the scanner knows no monitor). GUI thread.
struct WatchListLink {
  std::function<bool(std::string_view ip)> watched;
  std::function<void(WatchEntry entry)> add;
};

// The names the user gave devices (the devices tab), by hardware address
// else address; empty for none. GUI thread.
using OwnNames = std::function<std::string(std::string_view mac, std::string_view ip)>;

// What the rows show beyond their finding.
struct RowExtras {
  // The target's last run: rows new against it are marked "Neu", a changed
  // hardware address in the warning colour. Null marks nothing.
  std::shared_ptr<const PreviousScan> previous;
  // A right click on a row, or the context-menu key (or Shift+F10) on the
  // focused row, opens its menu: "Zur Überwachung hinzufügen", disabled with
  // "wird bereits überwacht" for a watched address. Nothing: no menu.
  const WatchListLink* watch = nullptr;
  // Makers of the hardware addresses: the first row starts the registry's
  // load; no maker is shown until it is done. Null: no makers.
  MacVendorSource* vendors = nullptr;
  // A name the user gave the device stands in the name cell before the
  // device's own. Null: none.
  const OwnNames* own_names = nullptr;
};

// Draws the table into the rest of the current window. Holds the list's lock
// while drawing the grid. A click on a row's browser button hands that
// finding's URL to the default browser; a click on a column's header changes
// `order` (the rows are shown in its order; `generation` changes whenever the
// list is replaced rather than appended to). Hovering a port shows its
// service name and what the service said; "Dienst" shows
// service_cell_text() (orange while the certificate ends within 14 days, red
// once it has) with the same lines under the mouse. Hovering a hardware
// address shows its maker, from `vendors`, whose load the first row starts (no maker until it is
// done); hovering a name every name of the host with its source. "Gerät" shows the kind's icon, the
// maker (the device's own word, else the hardware address's) and the model.
void draw_results_table(const Shared<std::vector<ScanResult>>& results, ResultOrder& order,
                        std::uint64_t generation, GuiContext& ctx,
                        RowClipping clipping = RowClipping::VisibleOnly,
                        const RowExtras& extras = {});

}  // namespace selvaro

#include "scanner/scanner_tab.hpp"

#include <memory>
#include <string_view>
#include <utility>

#include "scanner/device_kinds.hpp"
#include "scanner/result_cells.hpp"
#include "scanner/results_table.hpp"
#include "scanner/scan_history_store.hpp"
#include "scanner/scanner_panel.hpp"
#include "scanner/scanner_state.hpp"
#include "ui/app_links.hpp"

namespace selvaro {
namespace {

void draw_scanner_tab(ScannerState& state, const AppLinks& links, GuiContext& ctx) {
  WatchList* list = links.watch_list();
  if (list == nullptr) {
    draw_scanner_panel(state, ctx);
    return;
  }
  const WatchListLink watch{
      [list](std::string_view ip) { return list->contains(ip); },
      [list, &ctx](WatchEntry e) {
        list->add({std::move(e.name), std::move(e.ip), std::move(e.mac)}, ctx);
      }};
  draw_scanner_panel(state, ctx, &watch);
}

}  // namespace

Tab make_scanner_tab(AppLinks& links, std::optional<std::filesystem::path> history_folder) {
  auto state = std::make_shared<ScannerState>();
  if (history_folder)
    state->history = std::make_shared<ScanHistoryStore>(std::move(*history_folder));
  Tab tab;
  tab.id = "scanner";
  tab.label = "🔍 Multi-Scanner";
  for (const DeviceKindRow& kind : device_kinds()) tab.drawn_texts.emplace_back(kind.icon);
  tab.draw = [state, &links](GuiContext& ctx) { draw_scanner_tab(*state, links, ctx); };
  tab.state = std::move(state);
  return tab;
}

}  // namespace selvaro

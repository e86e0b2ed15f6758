#include "scanner/scanner_tab.hpp"

#include <memory>
#include <string_view>
#include <utility>

#include "scanner/device_kinds.hpp"
#include "scanner/result_cells.hpp"
#include "scanner/results_table.hpp"
#include "scanner/scan_history_store.hpp"
#include "scanner/scanner_panel.hpp"
#include "scanner/scanner_settings_store.hpp"
#include "scanner/scanner_state.hpp"
#include "ui/app_links.hpp"
#include "ui/gui_context.hpp"

namespace selvaro {
namespace {

// True when an option changed.
bool draw_scanner_tab(ScannerState& state, const AppLinks& links, GuiContext& ctx) {
  const DeviceDirectory* devices = links.device_directory();
  const OwnNames own_names = [devices](std::string_view mac, std::string_view ip) {
    return devices->own_name(mac, ip);
  };
  const OwnNames* names = devices ? &own_names : nullptr;
  WatchList* list = links.watch_list();
  if (list == nullptr) return draw_scanner_panel(state, ctx, nullptr, names);
  const WatchListLink watch{
      [list](std::string_view ip) { return list->contains(ip); },
      [list, &ctx](WatchEntry e) {
        list->add({std::move(e.name), std::move(e.ip), std::move(e.mac)}, ctx);
      }};
  return draw_scanner_panel(state, ctx, &watch, names);
}

}  // namespace

Tab make_scanner_tab(AppLinks& links, std::optional<std::filesystem::path> history_folder,
                     std::optional<std::filesystem::path> settings_file) {
  auto state = std::make_shared<ScannerState>();
  if (history_folder)
    state->history = std::make_shared<ScanHistoryStore>(std::move(*history_folder));
  auto saver =
      std::make_shared<ScannerSettingsSaver>(ScannerSettingsStore(std::move(settings_file)));
  const ScannerSettings kept = saver->load();
  state->steps = kept.steps;
  state->ipv6_neighbours = kept.ipv6_neighbours;
  // Each run's hosts go to the device list, when a tab keeps one.
  state->hosts_seen = [&links](std::vector<HostSighting> hosts) {
    if (DeviceDirectory* devices = links.device_directory()) devices->seen(std::move(hosts));
  };
  Tab tab;
  tab.id = "scanner";
  tab.label = "🔍 Multi-Scanner";
  for (const DeviceKindRow& kind : device_kinds()) tab.drawn_texts.emplace_back(kind.icon);
  tab.draw = [state, &links, saver](GuiContext& ctx) {
    if (draw_scanner_tab(*state, links, ctx))
      saver->save({state->steps, state->ipv6_neighbours}, ctx);
  };
  tab.at_close = [saver] { saver->flush(); };
  tab.state = std::move(state);
  return tab;
}

}  // namespace selvaro

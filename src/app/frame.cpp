// The window frame: heading, tab bar, separator and the active tab's section.
#include <array>
#include <string_view>
#include <utility>

#include "app/gui_app.hpp"
#include "downloader/downloader_panel.hpp"
#include "monitor/monitor_actions.hpp"
#include "monitor/monitor_panel.hpp"
#include "scanner/results_table.hpp"
#include "scanner/scanner_panel.hpp"
#include "system/system_panel.hpp"
#include "ui/gui_context.hpp"
#include "ui/widgets.hpp"

namespace selvaro {
namespace {

// The tabs in their order: the label on the bar and what draws the tab.
struct TabEntry {
  AppTab tab;
  const char* label;
  void (*draw)(GuiApp& app, GuiContext& ctx);
};

constexpr std::array<TabEntry, 4> kTabs = {{
    {AppTab::Scanner, "🔍 Multi-Scanner",
     [](GuiApp& app, GuiContext& ctx) {
       // A row's menu adds the host to the monitor's watch list.
       const WatchListLink watch{
           [&app](std::string_view ip) { return is_watched(app.monitor, ip); },
           [&app, &ctx](WatchEntry e) {
             add_watched_host(app.monitor, {std::move(e.name), std::move(e.ip), std::move(e.mac)},
                              ctx);
           }};
       draw_scanner_panel(app.scanner, ctx, &watch);
     }},
    {AppTab::Monitor, "📊 Host Monitor",
     [](GuiApp& app, GuiContext& ctx) { draw_monitor_panel(app.monitor, ctx); }},
    {AppTab::System, "💻 System Status",
     [](GuiApp& app, GuiContext&) { draw_system_panel(app.system); }},
    {AppTab::Downloader, "📥 Nativer Downloader",
     [](GuiApp& app, GuiContext& ctx) { draw_downloader_panel(app.downloader, ctx); }},
}};

void draw_tab_bar(AppTab& active) {
  bool first = true;
  for (const auto& entry : kTabs) {
    if (!first) ImGui::SameLine();
    first = false;
    if (ImGui::Selectable(entry.label, active == entry.tab, 0, ImGui::CalcTextSize(entry.label)))
      active = entry.tab;
  }
}

}  // namespace

void GuiApp::update(GuiContext& ctx) {
  // One central panel covering the whole window; it never scrolls as a whole.
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(viewport->WorkPos);
  ImGui::SetNextWindowSize(viewport->WorkSize);
  constexpr ImGuiWindowFlags kPanel =
      ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
      ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoScrollWithMouse;
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  ImGui::Begin("##central_panel", nullptr, kPanel);
  ImGui::PopStyleVar(2);

  ui::heading("🌐 Selvaro");
  ui::space(8.0f);
  draw_tab_bar(active_tab);
  ImGui::Separator();
  ui::space(8.0f);

  for (const auto& entry : kTabs) {
    if (entry.tab == active_tab) entry.draw(*this, ctx);
  }
  save_learned_addresses(monitor, ctx);
  ImGui::End();
}

}  // namespace selvaro

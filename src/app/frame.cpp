// The window frame: heading, tab bar, separator and the active tab's section.
#include <array>
#include <utility>

#include "app/gui_app.hpp"
#include "downloader/downloader_panel.hpp"
#include "monitor/monitor_panel.hpp"
#include "scanner/scanner_panel.hpp"
#include "system/system_panel.hpp"
#include "ui/gui_context.hpp"
#include "ui/widgets.hpp"

namespace selvaro {
namespace {

constexpr std::array<std::pair<AppTab, const char*>, 4> kTabs = {{
    {AppTab::Scanner, "🔍 Multi-Scanner"},
    {AppTab::Monitor, "📊 Host Monitor"},
    {AppTab::System, "💻 System Status"},
    {AppTab::Downloader, "📥 Nativer Downloader"},
}};

void draw_tab_bar(AppTab& active) {
  bool first = true;
  for (const auto& [tab, text] : kTabs) {
    if (!first) ImGui::SameLine();
    first = false;
    if (ImGui::Selectable(text, active == tab, 0, ImGui::CalcTextSize(text))) active = tab;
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

  switch (active_tab) {
    case AppTab::Scanner:
      draw_scanner_panel(*this, ctx);
      break;
    case AppTab::Monitor:
      draw_monitor_panel(*this, ctx);
      break;
    case AppTab::System:
      draw_system_panel(*this);
      break;
    case AppTab::Downloader:
      draw_downloader_panel(*this, ctx);
      break;
  }
  ImGui::End();
}

}  // namespace selvaro

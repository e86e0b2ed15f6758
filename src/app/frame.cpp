// The window frame: heading, tab bar, separator and the active tab's section.
#include <cstddef>
#include <vector>

#include "app/gui_app.hpp"
#include "ui/gui_context.hpp"
#include "ui/widgets.hpp"

namespace selvaro {
namespace {

void draw_tab_bar(const std::vector<Tab>& tabs, std::size_t& active) {
  for (std::size_t i = 0; i < tabs.size(); ++i) {
    if (i > 0) ImGui::SameLine();
    const char* label = tabs[i].label.c_str();
    if (ImGui::Selectable(label, active == i, 0, ImGui::CalcTextSize(label))) active = i;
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
  draw_tab_bar(tabs_, active_tab);
  ImGui::Separator();
  ui::space(8.0f);

  if (active_tab < tabs_.size()) tabs_[active_tab].draw(ctx);
  for (const Tab& tab : tabs_) {
    if (tab.every_frame) tab.every_frame(ctx);
  }
  ImGui::End();
}

}  // namespace selvaro

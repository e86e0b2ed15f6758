#include "system/system_panel.hpp"

#include <imgui.h>

#include <string>

#include "core/version.hpp"
#include "system/system_state.hpp"
#include "ui/widgets.hpp"

namespace selvaro {

std::string memory_text(std::uint64_t total, std::uint64_t available) {
  // total − available with wrap-around guarded: a source reporting more
  // available than total shows 0 used.
  const std::uint64_t used = available > total ? 0 : total - available;
  return std::to_string(used >> 20) + " MB / " + std::to_string(total >> 20) + " MB";
}

void draw_system_panel(SystemState& state) {
  ui::strong("Lokaler System Status");
  ui::space(8.0f);
  if (ImGui::Button("🔄 Aktualisieren")) {
    state.info->with([&](SystemSnapshot& s) { s.refresh(state.source); });
  }
  ui::space(8.0f);

  // Names are asked for at every drawn frame; the memory figures come from the snapshot.
  const std::string name = state.source.os_name().value_or("");
  const std::string version = state.source.os_version().value_or("");
  const std::string host = state.source.host_name().value_or("");
  state.info->with([&](const SystemSnapshot& s) {
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(7.5f, 4.0f));
    if (ImGui::BeginTable("system_grid", 2, ImGuiTableFlags_SizingFixedFit)) {
      const auto row = [](const char* left, const std::string& right) {
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        ui::label(left);
        ImGui::TableNextColumn();
        ui::label(right);
      };
      row("System Name:", name);
      row("OS Version:", version);
      row("Host Name:", host);
      row("RAM Nutzung:", memory_text(s.total_memory, s.available_memory));
      row("CPU Kerne:", std::to_string(s.cpus.size()));
      // The version a bug report should name.
      row("Über Selvaro:", std::string(kVersionLine));
      ImGui::EndTable();
    }
    ImGui::PopStyleVar();
  });
}

}  // namespace selvaro

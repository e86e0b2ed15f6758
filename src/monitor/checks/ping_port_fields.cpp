#include "monitor/checks/ping_port_fields.hpp"

#include <imgui.h>

#include "ui/widgets.hpp"

namespace selvaro {
namespace {

constexpr float kPortWidth = 70.0f;

}  // namespace

void draw_ping_port_fields(CheckInput& input) {
  ui::label("Port:");
  ImGui::SameLine();
  ImGui::SetNextItemWidth(kPortWidth);
  // As typed: a port out of range is refused when the host is added.
  ImGui::InputInt("##monitor_port", &input.port, 0, 0);
}

}  // namespace selvaro

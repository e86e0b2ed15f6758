#include "monitor/checks/web_fields.hpp"

#include <imgui.h>
#include <imgui_stdlib.h>

#include "ui/widgets.hpp"

namespace selvaro {
namespace {

constexpr float kWebUrlWidth = 280.0f;
constexpr float kWebStatusWidth = 90.0f;
constexpr float kWebKeywordWidth = 140.0f;

}  // namespace

void draw_web_fields(CheckInput& input) {
  // As typed: a URL or statuses the check cannot use are refused when the
  // host is added.
  ui::label("URL:");
  ImGui::SameLine();
  ImGui::SetNextItemWidth(kWebUrlWidth);
  ImGui::InputText("##monitor_url", &input.target);
  ImGui::SameLine();
  ui::label("Status:");
  ImGui::SameLine();
  ImGui::SetNextItemWidth(kWebStatusWidth);
  ImGui::InputText("##monitor_expect_status", &input.expect_status);
  // The keyword on a line of its own: one line would run past the window.
  ImGui::AlignTextToFramePadding();
  ui::label("Schlüsselwort:");
  ImGui::SameLine();
  ImGui::SetNextItemWidth(kWebKeywordWidth);
  ImGui::InputText("##monitor_keyword", &input.keyword);
  ImGui::SameLine();
  ImGui::Checkbox("Schlüsselwort darf nicht vorkommen", &input.keyword_absent);
}

}  // namespace selvaro

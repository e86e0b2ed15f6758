#include "monitor/panel/loss_rule_row.hpp"

#include <imgui.h>

#include <algorithm>

#include "monitor/loss_rule_actions.hpp"
#include "monitor/monitor_state.hpp"
#include "ui/gui_context.hpp"
#include "ui/widgets.hpp"

namespace selvaro {
namespace {

constexpr float kLossRuleNumberWidth = 90.0f;

// An input of the rule's numbers; true when it changed `value`.
bool loss_rule_number(const char* id, std::uint32_t& value) {
  int shown = static_cast<int>(value);
  ImGui::SetNextItemWidth(kLossRuleNumberWidth);
  if (!ImGui::InputInt(id, &shown, 1, 5)) return false;
  value = static_cast<std::uint32_t>(std::max(shown, 1));
  return true;
}

}  // namespace

void draw_loss_rule_row(MonitorState& state, GuiContext& ctx) {
  LossAlertRule shown = state.loss_rule->copy();
  bool changed = ImGui::Checkbox("Verlust über", &shown.enabled);
  ImGui::SameLine();
  changed = loss_rule_number("##loss_rule_above", shown.above_percent) || changed;
  ImGui::SameLine();
  ui::label("% in");
  ImGui::SameLine();
  changed = loss_rule_number("##loss_rule_cycles", shown.cycles) || changed;
  ImGui::SameLine();
  ui::label("Zyklen");
  if (changed) set_loss_rule(state, ctx, shown);
}

}  // namespace selvaro

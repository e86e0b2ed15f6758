#include "ui/widgets.hpp"

#include <imgui_internal.h>

#include <cmath>
#include <string>

#include "ui/gui_context.hpp"

namespace selvaro::ui {
namespace {

void record(TextKind kind, std::string_view text, ImVec4 color) {
  if (auto* rec = static_cast<TextRecorder*>(ImGui::GetIO().UserData)) {
    rec->on_text(kind, text, color, ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
  }
}

void text(std::string_view t) {
  ImGui::TextUnformatted(t.data(), t.data() + t.size());
}

ImVec4 text_color() {
  return ImGui::GetStyleColorVec4(ImGuiCol_Text);
}

}  // namespace

ImFont* strong_font() {
  const auto& fonts = ImGui::GetIO().Fonts->Fonts;
  return fonts.Size > 1 ? fonts[1] : fonts[0];
}

ImFont* heading_font() {
  const auto& fonts = ImGui::GetIO().Fonts->Fonts;
  return fonts.Size > 2 ? fonts[2] : fonts[0];
}

void heading(std::string_view t) {
  ImGui::PushFont(heading_font());
  text(t);
  ImGui::PopFont();
  record(TextKind::Heading, t, text_color());
}

void strong(std::string_view t) {
  ImGui::PushFont(strong_font());
  text(t);
  ImGui::PopFont();
  record(TextKind::Strong, t, text_color());
}

void label(std::string_view t) {
  text(t);
  record(TextKind::Plain, t, text_color());
}

void colored(ImVec4 color, std::string_view t) {
  ImGui::PushStyleColor(ImGuiCol_Text, color);
  text(t);
  ImGui::PopStyleColor();
  record(TextKind::Colored, t, color);
}

void whole_text_tooltip(std::string_view t) {
  if (t.empty() || !ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) return;
  const float room = ImGui::GetItemRectSize().x - ImGui::GetStyle().FramePadding.x * 2.0f;
  if (ImGui::CalcTextSize(t.data(), t.data() + t.size()).x <= room) return;
  ImGui::BeginTooltip();
  // A path of several hundred characters wraps rather than leaving the screen.
  ImGui::PushTextWrapPos(ImGui::GetFontSize() * 40.0f);
  label(t);
  ImGui::PopTextWrapPos();
  ImGui::EndTooltip();
}

void progress_bar(float fraction, ImVec2 size, std::string_view overlay) {
  const std::string text(overlay);  // ImGui wants it terminated
  ImGui::ProgressBar(fraction, size, text.c_str());
  record(TextKind::Plain, overlay, text_color());
}

void plot_lines(const char* label, std::span<const float> values, float scale_min, float scale_max,
                ImVec2 size) {
  if (ImGui::GetCurrentWindowRead()->SkipItems) return;
  ImGui::PlotLines(label, values.data(), static_cast<int>(values.size()), 0, nullptr, scale_min,
                   scale_max, size);
  ImGuiContext& g = *ImGui::GetCurrentContext();
  const ImGuiID id = ImGui::GetID(label);
  IMGUI_TEST_ENGINE_ITEM_ADD(g.LastItemData.Rect, id);
  IMGUI_TEST_ENGINE_ITEM_INFO(id, label, g.LastItemData.StatusFlags);
}

void spinner(GuiContext& ctx) {
  // A text line wide and a widget row tall, centred in it.
  const float size = ImGui::GetTextLineHeight();
  const float height = ImGui::GetFrameHeight();
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(size, height));
  const float radius = size * 0.4f;
  const ImVec2 centre(pos.x + size * 0.5f, pos.y + height * 0.5f);
  const float start = static_cast<float>(ImGui::GetTime()) * 6.0f;
  auto* draw = ImGui::GetWindowDrawList();
  draw->PathClear();
  constexpr int kSegments = 24;
  for (int i = 0; i <= kSegments; ++i) {
    const float a = start + static_cast<float>(i) / kSegments * 4.5f;
    draw->PathLineTo(ImVec2(centre.x + std::cos(a) * radius, centre.y + std::sin(a) * radius));
  }
  draw->PathStroke(ImGui::GetColorU32(ImGuiCol_Text), 0, size * 0.15f);
  ctx.request_animation_frame();
}

}  // namespace selvaro::ui

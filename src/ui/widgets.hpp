// Thin drawing helpers for text. Text items have no id in Dear ImGui, so
// these report what they draw to an optional recorder (tests install one
// through ImGuiIO::UserData; the program leaves it empty).
#pragma once

#include <imgui.h>

#include <span>
#include <string_view>

namespace selvaro {
class GuiContext;
}

namespace selvaro::ui {

enum class TextKind { Heading, Strong, Plain, Colored };

class TextRecorder {
 public:
  virtual ~TextRecorder() = default;
  virtual void on_text(TextKind kind, std::string_view text, ImVec4 color, ImVec2 min,
                       ImVec2 max) = 0;
};

void heading(std::string_view text);
void strong(std::string_view text);
void label(std::string_view text);
void colored(ImVec4 color, std::string_view text);

// After a single-line field: while it is hovered and its text is wider than
// the field, the whole text shows as the field's tooltip.
void whole_text_tooltip(std::string_view text);

// A progress bar (fraction 0..1) of `size` points with `overlay` centred on it.
void progress_bar(float fraction, ImVec2 size, std::string_view overlay);

// A line plot of `values` between `scale_min` and `scale_max`; NaN values
// leave gaps. Dear ImGui's plots add no item id, so this one reports the plot
// to the item hooks under `label` itself, as the other widgets do.
void plot_lines(const char* label, std::span<const float> values, float scale_min, float scale_max,
                ImVec2 size);

// A turning busy indicator; keeps frames coming while it is drawn.
void spinner(selvaro::GuiContext& ctx);

// Vertical space of `points`.
inline void space(float points) {
  ImGui::Dummy(ImVec2(0.0f, points));
}

// Fonts by role (the atlas is filled by load_fonts in this order).
ImFont* strong_font();
ImFont* heading_font();

}  // namespace selvaro::ui

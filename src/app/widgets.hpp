// Thin drawing helpers for text. Text items have no id in Dear ImGui, so
// these report what they draw to an optional recorder (tests install one
// through ImGuiIO::UserData; the program leaves it empty).
#pragma once

#include <imgui.h>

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

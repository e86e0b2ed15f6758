#pragma once

#include <imgui.h>

namespace selvaro::ui {

// Loads the UI fonts (regular, strong, heading) with colour emoji into the
// atlas and builds it. Missing font files fall back to the built-in font.
void load_fonts(ImGuiIO& io);

}  // namespace selvaro::ui

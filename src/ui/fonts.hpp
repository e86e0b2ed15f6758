#pragma once

#include <imgui.h>

#include <span>
#include <string>

namespace selvaro::ui {

// Loads the UI fonts (regular, strong, heading) with colour emoji into the
// atlas and builds it. Missing font files fall back to the built-in font.
// The emoji of `texts` (the tab labels and what the tabs draw from data) are
// loaded beside those the panels' code writes.
void load_fonts(ImGuiIO& io, std::span<const std::string> texts = {});

}  // namespace selvaro::ui

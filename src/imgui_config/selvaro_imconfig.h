// Build configuration of our own Dear ImGui build.
#pragma once

// Emoji above U+FFFF need a 32-bit ImWchar.
#define IMGUI_USE_WCHAR32
#define IMGUI_ENABLE_FREETYPE
// Item hooks: the program defines them as no-ops, the GUI tests record items through them.
#define IMGUI_ENABLE_TEST_ENGINE
#define IMGUI_DISABLE_OBSOLETE_FUNCTIONS

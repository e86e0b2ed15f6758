// Every character the program's texts hold has a glyph in the loaded fonts:
// a new emoji in a label must not show as '?'.
#include <gtest/gtest.h>
#include <imgui.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>

#include "app/gui_app.hpp"
#include "core/utf8.hpp"
#include "ui/fonts.hpp"

namespace selvaro {
namespace {

struct ContextDeleter {
  void operator()(ImGuiContext* c) const { ImGui::DestroyContext(c); }
};

// Code points above ASCII in the string literals of the drawing code under
// `root`, each with one place it appears. Comments hold no drawn text; the
// command-line front end draws nothing.
std::map<char32_t, std::string> characters_in_literals(const std::filesystem::path& root) {
  static const std::regex literal(R"re("(?:[^"\\]|\\.)*")re");
  std::map<char32_t, std::string> found;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    const auto& path = entry.path();
    if (path.extension() != ".cpp" && path.extension() != ".hpp") continue;
    if (path.parent_path().filename() == "cli") continue;
    std::ifstream in(path);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
      const auto comment = line.find("//");
      const std::string code = line.substr(0, comment);
      for (std::sregex_iterator it(code.begin(), code.end(), literal), end; it != end; ++it) {
        const std::string text = it->str();
        for (const char32_t cp : code_points(text)) {
          if (cp >= 0x80) {
            found.emplace(cp, path.filename().string() + ":" + std::to_string(number));
          }
        }
      }
    }
  }
  return found;
}

TEST(Glyphs, EveryCharacterOfTheTextsIsInEveryLoadedFont) {
  std::unique_ptr<ImGuiContext, ContextDeleter> context(ImGui::CreateContext());
  // As the window loads them: with the emoji of the registered tabs' labels
  // and of the texts they draw from data.
  ui::load_fonts(ImGui::GetIO(), GuiApp(AppEnvironment{}).font_texts());
  const ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
  ASSERT_GE(atlas.Fonts.Size, 3);

  const auto characters = characters_in_literals(SELVARO_SOURCE_DIR "/src");
  ASSERT_TRUE(characters.count(U'ü')) << "the scan found no German text";
  ASSERT_TRUE(characters.count(U'\U0001F50D')) << "the scan found no emoji";
  for (const ImFont* font : atlas.Fonts) {
    for (const auto& [cp, where] : characters) {
      EXPECT_NE(font->FindGlyphNoFallback(static_cast<ImWchar>(cp)), nullptr)
          << "U+" << std::hex << std::uppercase << static_cast<unsigned>(cp) << " (" << where
          << ") has no glyph in " << font->GetDebugName();
    }
  }
}

}  // namespace
}  // namespace selvaro

#include "ui/fonts.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <imgui_freetype.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "core/utf8.hpp"

namespace selvaro::ui {
namespace {

constexpr const char* kRegularFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* kBoldFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
constexpr const char* kEmojiFont = "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf";
constexpr float kTextSize = 16.0f;
constexpr float kHeadingSize = 26.0f;

// The emoji of the program's texts other than the tab labels and the tabs'
// drawn texts, which bring their own (see load_fonts).
constexpr std::array<ImWchar, 13> kEmoji = {0x1F310, 0x1F4E5, 0x25B6,  0x23F9,  0x1F4BE,
                                            0x2795,  0x1F5D1, 0x1F7E2, 0x1F534, 0x1F504,
                                            0x1F4C1, 0x2705,  0x1F3E0};

constexpr ImWchar kVariationSelector = 0xFE0F;
constexpr ImWchar kReplacement = 0xFFFD;

// Characters past the punctuation block are drawn from the emoji font; the
// text fonts hold Latin-1 and the few punctuation marks listed in load_fonts.
bool is_emoji(char32_t cp) {
  return cp >= 0x2100 && cp != kVariationSelector && cp != kReplacement;
}

std::set<ImWchar> emoji_of(std::span<const std::string> texts) {
  std::set<ImWchar> found(kEmoji.begin(), kEmoji.end());
  for (const std::string& text : texts) {
    for (const char32_t cp : code_points(text)) {
      if (is_emoji(cp)) found.insert(static_cast<ImWchar>(cp));
    }
  }
  return found;
}

struct RgbaImage {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> pixels;  // RGBA, straight alpha
};

struct FtLibrary {
  FT_Library lib = nullptr;
  FtLibrary() {
    if (FT_Init_FreeType(&lib) != 0) lib = nullptr;
  }
  ~FtLibrary() {
    if (lib) FT_Done_FreeType(lib);
  }
};
struct FtFace {
  FT_Face face = nullptr;
  ~FtFace() {
    if (face) FT_Done_Face(face);
  }
};

// Noto Color Emoji is a bitmap-only font with one strike; ImGui's FreeType
// builder cannot size it, so we rasterise the glyphs ourselves: load the
// colour bitmap and area-average it down to `height` pixels.
std::optional<RgbaImage> render_emoji(FT_Face face, ImWchar cp, int height) {
  if (FT_Load_Char(face, cp, FT_LOAD_COLOR) != 0) return std::nullopt;
  const FT_Bitmap& bm = face->glyph->bitmap;
  if (bm.pixel_mode != FT_PIXEL_MODE_BGRA || bm.rows == 0 || bm.width == 0) return std::nullopt;
  const int sw = static_cast<int>(bm.width), sh = static_cast<int>(bm.rows);
  RgbaImage img;
  img.height = height;
  img.width = std::max(1, static_cast<int>(std::lround(static_cast<double>(sw) * height / sh)));
  img.pixels.assign(static_cast<std::size_t>(img.width) * img.height * 4, 0);
  const double sx = static_cast<double>(sw) / img.width, sy = static_cast<double>(sh) / img.height;
  for (int y = 0; y < img.height; ++y) {
    for (int x = 0; x < img.width; ++x) {
      double acc[4] = {0, 0, 0, 0}, weight = 0;
      const double x0 = x * sx, x1 = (x + 1) * sx, y0 = y * sy, y1 = (y + 1) * sy;
      for (int yy = static_cast<int>(y0); yy < std::min(sh, static_cast<int>(std::ceil(y1)));
           ++yy) {
        const double wy = std::min<double>(yy + 1, y1) - std::max<double>(yy, y0);
        for (int xx = static_cast<int>(x0); xx < std::min(sw, static_cast<int>(std::ceil(x1)));
             ++xx) {
          const double w = wy * (std::min<double>(xx + 1, x1) - std::max<double>(xx, x0));
          const unsigned char* p = bm.buffer + static_cast<std::ptrdiff_t>(yy) * bm.pitch +
                                   static_cast<std::ptrdiff_t>(xx) * 4;  // B G R A, premultiplied
          acc[0] += p[2] * w;
          acc[1] += p[1] * w;
          acc[2] += p[0] * w;
          acc[3] += p[3] * w;
          weight += w;
        }
      }
      unsigned char* out = &img.pixels[(static_cast<std::size_t>(y) * img.width + x) * 4];
      const double a = weight > 0 ? acc[3] / weight : 0;
      for (int c = 0; c < 3; ++c) {
        // Un-premultiply: the atlas holds straight alpha.
        const double v = a > 0 ? (acc[c] / weight) * 255.0 / a : 0;
        out[c] = static_cast<unsigned char>(std::clamp(std::lround(v), 0L, 255L));
      }
      out[3] = static_cast<unsigned char>(std::clamp(std::lround(a), 0L, 255L));
    }
  }
  return img;
}

struct PendingGlyph {
  ImFont* font;
  ImWchar cp;
  int rect;
  const RgbaImage* image;
};

void add_zero_width_selector(ImFont* font) {
  // U+FE0F follows several emoji; without a glyph it would show as '?'.
  if (font->FindGlyphNoFallback(kVariationSelector) == nullptr) {
    font->AddGlyph(nullptr, kVariationSelector, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    font->BuildLookupTable();
  }
}

}  // namespace

void load_fonts(ImGuiIO& io, std::span<const std::string> texts) {
  ImFontAtlas* atlas = io.Fonts;
  atlas->Clear();
  atlas->FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();

  ImFontGlyphRangesBuilder ranges_builder;
  ranges_builder.AddRanges(atlas->GetGlyphRangesDefault());  // Latin + Latin-1 (umlauts)
  ranges_builder.AddChar(0x2014);                            // em dash
  ranges_builder.AddChar(0x2026);                            // ellipsis
  ranges_builder.AddChar(0x2013);
  ranges_builder.AddChar(0x201E);
  ranges_builder.AddChar(0x201C);
  ranges_builder.AddChar(0x2192);  // rightwards arrow: "OpenSSH 9.2 → OpenSSH 9.6"
  ranges_builder.AddChar(kReplacement);
  ranges_builder.AddChar(kVariationSelector);
  ImVector<ImWchar> ranges;
  ranges_builder.BuildRanges(&ranges);

  const bool have_regular = std::filesystem::exists(kRegularFont);
  const bool have_bold = std::filesystem::exists(kBoldFont);
  std::vector<ImFont*> fonts;
  std::vector<float> sizes;
  auto add = [&](const char* path, bool present, float size) {
    sizes.push_back(size);
    ImFontConfig cfg;
    cfg.OversampleH = 1;
    if (present) return atlas->AddFontFromFileTTF(path, size, &cfg, ranges.Data);
    cfg.SizePixels = size;
    return atlas->AddFontDefault(&cfg);
  };
  fonts.push_back(add(kRegularFont, have_regular, kTextSize));
  fonts.push_back(add(kBoldFont, have_bold, kTextSize));
  fonts.push_back(add(kBoldFont, have_bold, kHeadingSize));

  // Colour emoji as custom glyphs, one set per font size.
  FtLibrary ft;
  FtFace emoji;
  std::vector<RgbaImage> images;
  std::vector<PendingGlyph> pending;
  const std::set<ImWchar> wanted = emoji_of(texts);
  images.reserve(wanted.size() * fonts.size());
  if (ft.lib && std::filesystem::exists(kEmojiFont) &&
      FT_New_Face(ft.lib, kEmojiFont, 0, &emoji.face) == 0 && emoji.face->num_fixed_sizes > 0 &&
      FT_Select_Size(emoji.face, 0) == 0) {
    for (std::size_t f = 0; f < fonts.size(); ++f) {
      ImFont* font = fonts[f];
      const int height = static_cast<int>(std::lround(sizes[f]));
      for (ImWchar cp : wanted) {
        auto img = render_emoji(emoji.face, cp, height);
        if (!img) continue;
        images.push_back(std::move(*img));
        const RgbaImage& im = images.back();
        const int rect = atlas->AddCustomRectFontGlyph(
            font, cp, im.width, im.height, static_cast<float>(im.width + 1), ImVec2(0.0f, 0.0f));
        pending.push_back({font, cp, rect, &im});
      }
    }
  }

  atlas->Build();
  unsigned char* tex = nullptr;
  int tex_w = 0, tex_h = 0;
  atlas->GetTexDataAsRGBA32(&tex, &tex_w, &tex_h);
  for (const PendingGlyph& g : pending) {
    const ImFontAtlasCustomRect* r = atlas->GetCustomRectByIndex(g.rect);
    for (int y = 0; y < g.image->height; ++y) {
      std::copy_n(&g.image->pixels[static_cast<std::size_t>(y) * g.image->width * 4],
                  g.image->width * 4,
                  tex + (static_cast<std::size_t>(r->Y + y) * tex_w + r->X) * 4);
    }
    // Without Colored the glyph would be tinted with the text colour.
    if (auto* glyph = const_cast<ImFontGlyph*>(g.font->FindGlyphNoFallback(g.cp)))
      glyph->Colored = 1;
  }
  for (ImFont* font : fonts) add_zero_width_selector(font);
}

}  // namespace selvaro::ui

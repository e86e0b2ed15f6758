#include "core/utf8.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace selvaro {
namespace {

TEST(Utf8, InvalidSequencesBecomeReplacementCharacters) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "plain"},
      {"Grüße — ✅ 🌐", "Grüße — ✅ 🌐"},
      {"a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
      {"\xC3", "\xEF\xBF\xBD"},                                  // truncated
      {"\xE2\x82", "\xEF\xBF\xBD"},                              // one maximal subpart
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // overlong
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(sanitize_utf8(in), out);
}

TEST(Utf8, CodePointsSkipWhatIsNotUtf8) {
  EXPECT_EQ(code_points("a\xFF\xC3\xBC\xF0\x9F\x94\x8D\xE2\x82"),
            (std::vector<char32_t>{U'a', U'\u00FC', U'\U0001F50D'}));
  EXPECT_TRUE(code_points("").empty());
}

TEST(Utf8, ACutEndsOnACharacterBoundary) {
  EXPECT_EQ(utf8_cut("Grüße", 10), 7u);  // short enough: whole
  EXPECT_EQ(utf8_cut("Grüße", 3), 2u);   // "Gr", not half of the ü
  EXPECT_EQ(utf8_cut("Grüße", 4), 4u);   // "Grü"
  EXPECT_EQ(utf8_cut("📺", 3), 0u);
  EXPECT_EQ(utf8_cut("", 0), 0u);
}

TEST(Utf8, TrimRemovesUnicodeWhiteSpaceOnly) {
  EXPECT_EQ(trim_unicode("  \t10.0.0.7\n "), "10.0.0.7");
  EXPECT_EQ(trim_unicode("\u00A0\u2003x y\u3000"), "x y");
  EXPECT_EQ(trim_unicode("   "), "");
  EXPECT_EQ(trim_unicode("\u200Bx"), "\u200Bx");  // zero-width space is not white space
}

}  // namespace
}  // namespace selvaro

#include <gtest/gtest.h>

#include <fstream>

#include "bkl_sys/text/fonts.hpp"
#include "bkl_sys/text/sfnt_advances.hpp"
#include "bkl_sys/text/text_layout.hpp"

using namespace bkl_sys;

TEST(TrueTypeFonts, DebianFacesLoadWithEmBasedSizes) {
  auto fonts = truetype_font_provider();
  ASSERT_TRUE(fonts) << fonts.error().text;
  const FontSpec body{14};
  const FontSpec mono{12.6, 0, true};
  LineMetrics m = fonts->line_metrics(body);
  // Inter's ascender-to-descender height is about 1.21 em.
  EXPECT_NEAR((m.ascent + m.descent) / 14, 1.21, 0.02);
  EXPECT_GT(fonts->advance(body, U'W'), fonts->advance(body, U'i'));
  // Ideographs come from the CJK face, one em wide; Inter has none of them.
  EXPECT_FALSE(fonts->has_glyph(body, U'中'));
  EXPECT_DOUBLE_EQ(fonts->advance(body, U'中'), 14);
  EXPECT_EQ(fonts->face_for(body, U'中'), FaceId::Cjk);
  EXPECT_EQ(fonts->face_for(FontSpec{14, 1}, U'a'), FaceId::InterSemiBold);
  // The task markers come from the colour emoji face, measured at its advance as the windows
  // draw them; symbols it lacks from Symbola.
  for (char32_t marker : {U'\U0001F4C5', U'\U0001F501'}) {
    EXPECT_EQ(fonts->face_for(body, marker), FaceId::Emoji);
    EXPECT_NEAR(fonts->advance(body, marker) / 14, 2550.0 / 2048, 0.01);
  }
  EXPECT_EQ(fonts->face_for(body, U'\U0001F0A1'), FaceId::Symbols);  // a playing card
  // Monospaced: every ASCII letter has the same advance, about 0.6 em.
  EXPECT_DOUBLE_EQ(fonts->advance(mono, U'i'), fonts->advance(mono, U'W'));
  EXPECT_NEAR(fonts->advance(mono, U'i') / 12.6, 0.602, 0.01);
  // A code point no face has still advances (drawn as the replacement character).
  EXPECT_GT(fonts->advance(body, char32_t{0x10FFFD}), 0);

  AttributedString s = AttributedString::from_utf8("Hello 世界", Attributes{{std::string(ATTR_FONT), body}});
  Size sz = TextLayout::bounding_size(s, 1000, *fonts);
  EXPECT_GT(sz.width, 28 + 5 * 5);
  EXPECT_NEAR(sz.height, m.line_height(), 1e-9);
}

TEST(TrueTypeFonts, MissingOrBrokenFontIsReported) {
  FontPaths paths = default_font_paths();
  paths.mono = "/nonexistent/DejaVuSansMono.ttf";
  auto r = truetype_font_provider(paths);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().text.find("/nonexistent/DejaVuSansMono.ttf"), std::string::npos);

  FontPaths bad;
  bad.inter_regular = std::string(BKL_TEST_DATA) + "/not-a-font.ttf";
  auto b = truetype_font_provider(bad);
  ASSERT_FALSE(b);
  EXPECT_NE(b.error().text.find("not-a-font.ttf"), std::string::npos);

  EXPECT_FALSE(truetype_font_provider(FontPaths{}));

  // A font file cut short names tables past its end: refused, never read beyond the file.
  const std::string cut = ::testing::TempDir() + "/cut-font.otf";
  {
    std::ifstream in(default_font_paths().inter_regular, std::ios::binary);
    std::string head(1000, '\0');
    in.read(head.data(), std::streamsize(head.size()));
    std::ofstream(cut, std::ios::binary) << head;
  }
  FontPaths cut_paths;
  cut_paths.inter_regular = cut;
  auto c = truetype_font_provider(cut_paths);
  ASSERT_FALSE(c);
  EXPECT_NE(c.error().text.find("cut-font.otf"), std::string::npos);

  // The emoji face is optional: without a readable one the markers measure as Symbola draws them.
  FontPaths no_emoji = default_font_paths();
  no_emoji.emoji = std::string(BKL_TEST_DATA) + "/not-a-font.ttf";
  auto n = truetype_font_provider(no_emoji);
  ASSERT_TRUE(n) << n.error().text;
  EXPECT_EQ(n->face_for(FontSpec{14}, U'\U0001F4C5'), FaceId::Symbols);
  auto e = sfnt::read_advances(no_emoji.emoji);
  ASSERT_FALSE(e);
  EXPECT_NE(e.error().text.find("not-a-font.ttf"), std::string::npos);
}

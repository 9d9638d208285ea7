#include <gtest/gtest.h>

#include "bkl_gui/text.hpp"

namespace bkl_gui {
namespace {

// With the fixed fonts a proportional glyph of size 10 is 5 wide and "…" is 5 wide too.
Galley lay(std::string text, float wrap = INF, size_t max_rows = SIZE_MAX, bool elide = false) {
  LayoutJob job{std::move(text), FontId::proportional(10), Color32::BLACK};
  job.wrap_width = wrap;
  job.max_rows = max_rows;
  job.elide = elide;
  return layout(fixed_fonts(), std::move(job));
}

TEST(TextLayout, OneRowElisionTable) {
  // text, width, shown, elided: fits exactly; one too many; narrower than the ellipsis; empty;
  // trailing space before the cut; a line feed in a one-row label.
  struct Case {
    std::string text;
    float width;
    std::string shown;
    bool elided;
  } cases[] = {
      {"abcd", 20, "abcd", false},
      {"abcde", 20, "abc\u2026", true},
      {"abcde", 3, "\u2026", true},
      {"", 0, "", false},
      {"ab cdef", 20, "ab\u2026", true},
      {"ab\ncd", 100, "ab\u2026", true},
  };
  for (const auto& c : cases) {
    Galley g = lay(c.text, c.width, 1, true);
    EXPECT_EQ(g.shown_text(), c.shown) << c.text;
    EXPECT_EQ(g.elided, c.elided) << c.text;
    ASSERT_EQ(g.rows.size(), 1u) << c.text;
    if (c.elided && c.width >= 5) {
      EXPECT_LE(g.size.x, c.width) << c.text;
    }
  }
}

TEST(TextLayout, ZeroWidthFormatCharactersTakeNoSpace) {
  // U+200B..U+200F, U+2066..U+2069 and U+FEFF around and inside a word.
  std::string text = "\u2068a\u200Bb\u200F\u2069\uFEFFc\u2066\u200D";
  Galley g = lay(text);
  EXPECT_FLOAT_EQ(g.size.x, 15);
  size_t visible = 0;
  for (const Glyph& gl : g.rows[0].glyphs) {
    if (is_zero_width(gl.ch)) {
      EXPECT_EQ(gl.width, 0) << std::hex << uint32_t(gl.ch);
      EXPECT_FALSE(gl.visible);
    } else {
      ++visible;
    }
  }
  EXPECT_EQ(visible, 3u);
  EXPECT_EQ(g.char_count, 10u);
  // Characters just outside the ranges are ordinary.
  EXPECT_FALSE(is_zero_width(0x200A));
  EXPECT_FALSE(is_zero_width(0x2010));
  EXPECT_FALSE(is_zero_width(0x2065));
  EXPECT_FALSE(is_zero_width(0x206A));
  // Elision measures without the invisible characters.
  EXPECT_EQ(lay("\u2068abcd\u2069", 20, 1, true).elided, false);
}

TEST(TextLayout, WrapsAtSpacesAndCutsRows) {
  Galley g = lay("aaa bbb ccc", 40);  // 8 glyphs per row
  ASSERT_EQ(g.rows.size(), 2u);
  EXPECT_EQ(g.rows[0].char_begin, 0u);
  EXPECT_EQ(g.rows[1].char_begin, 8u);
  EXPECT_FLOAT_EQ(g.rows[1].rect.top(), 12.5f);
  EXPECT_FLOAT_EQ(g.size.y, 25.0f);
  // A word longer than the width breaks inside it.
  EXPECT_EQ(lay("abcdefghij", 20).rows.size(), 3u);
  // Wide characters take a full em.
  Galley cjk = lay("你好世界", 25);
  EXPECT_EQ(cjk.rows.size(), 2u);
  // Two rows at most, the cut marked on the last one.
  Galley cut = lay("aaa bbb ccc ddd eee", 40, 2, true);
  EXPECT_EQ(cut.rows.size(), 2u);
  EXPECT_TRUE(cut.elided);
  EXPECT_EQ(cut.shown_text(), "aaa bbb ccc ddd\u2026");
  EXPECT_FALSE(lay("aaa bbb ccc ddd", 40, 2, true).elided);
}

TEST(TextLayout, CaretPositionsAndHitTesting) {
  Galley g = lay("ab\ncd");
  EXPECT_EQ(g.pos_from_char(0).min, (Pos2{0, 0}));
  EXPECT_EQ(g.pos_from_char(2).min, (Pos2{10, 0}));  // before the line feed
  EXPECT_EQ(g.pos_from_char(3).min, (Pos2{0, 12.5f}));
  EXPECT_EQ(g.pos_from_char(5).min, (Pos2{10, 12.5f}));
  EXPECT_EQ(g.char_at({6, 3}), 1u);
  EXPECT_EQ(g.char_at({100, 3}), 2u);
  EXPECT_EQ(g.char_at({1, 14}), 3u);
  EXPECT_EQ(g.char_at({100, 100}), 5u);
  // Characters above U+FFFF count as one character each.
  Galley emoji = lay("a\U0001F4C5b");
  EXPECT_EQ(emoji.char_count, 3u);
  EXPECT_FLOAT_EQ(emoji.size.x, 20);
}

TEST(TextLayout, StrikethroughAndMonospace) {
  LayoutJob job{"abc", FontId::monospace(10), Color32::BLACK};
  job.strikethrough = true;
  Galley g = layout(fixed_fonts(), job);
  EXPECT_FLOAT_EQ(g.size.x, 18);
  EXPECT_TRUE(g.job.strikethrough);
  EXPECT_FLOAT_EQ(text_width(fixed_fonts(), "abc", FontId::proportional(12)), 18);
}

}  // namespace
}  // namespace bkl_gui

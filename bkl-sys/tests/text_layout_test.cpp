#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "bkl_sys/text/text_layout.hpp"
#include "bkl_sys/text/utf16.hpp"

using namespace bkl_sys;

namespace {

// With the fixed metrics at 10 pt: Latin advance 6, wide advance 10, ascent 8, descent 2.
Attributes font10() { return Attributes{{std::string(ATTR_FONT), FontSpec{10}}}; }

AttributedString text10(const char* s) { return AttributedString::from_utf8(s, font10()); }

TextLayout lay(const AttributedString& s, double width, const Attributes* typing = nullptr) {
  LayoutParams p;
  p.container_width = width;
  p.typing_attributes = typing;
  return TextLayout::build(s, p, fixed_font_provider());
}

std::vector<std::string> line_texts(const TextLayout& l, const AttributedString& s) {
  std::vector<std::string> out;
  for (const auto& line : l.lines()) out.push_back(utf16::to_utf8(s.string().substr(line.range.location, line.range.length)));
  return out;
}

// Lines equal up to rounding: heights summed in another order differ in the last bits.
::testing::AssertionResult same_lines(const std::vector<LineFragment>& a, const std::vector<LineFragment>& b) {
  if (a.size() != b.size()) return ::testing::AssertionFailure() << a.size() << " lines, not " << b.size();
  auto near = [](double x, double y) { return std::abs(x - y) < 1e-9; };
  for (size_t k = 0; k < a.size(); ++k) {
    const LineFragment& x = a[k];
    const LineFragment& y = b[k];
    const bool same = x.range == y.range && near(x.rect.x, y.rect.x) && near(x.rect.y, y.rect.y) &&
                      near(x.rect.width, y.rect.width) && near(x.rect.height, y.rect.height) &&
                      near(x.glyph_top, y.glyph_top) && near(x.glyph_height, y.glyph_height) &&
                      near(x.baseline, y.baseline) && near(x.used_right, y.used_right) && near(x.origin_x, y.origin_x) &&
                      near(x.indent, y.indent) && x.hard_break == y.hard_break && x.paragraph_end == y.paragraph_end &&
                      x.extra == y.extra;
    if (!same) {
      return ::testing::AssertionFailure() << "line " << k << " at " << x.range.location << "+" << x.range.length << " y "
                                           << x.rect.y << " differs from " << y.range.location << "+" << y.range.length
                                           << " y " << y.rect.y;
    }
  }
  return ::testing::AssertionSuccess();
}

}  // namespace

TEST(TextLayout, GreedyBreakingOfLatinCjkAndMixedText) {
  // Each case: text, container width, expected lines (hanging spaces and the line feed stay on
  // the line they end).
  struct Case {
    const char* text;
    double width;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {"aaa bbb ccc", 45, {"aaa bbb ", "ccc"}},
      {"aaa   bbb", 20, {"aaa   ", "bbb"}},           // a run of spaces hangs
      {"中文中文中文", 45, {"中文中文", "中文"}},     // between any two ideographs
      {"ab中文cd", 30, {"ab中", "文cd"}},
      {"well-known", 40, {"well-", "known"}},          // after a hyphen
      {"abcdefghij", 40, {"abcdef", "ghij"}},          // inside a word longer than the line
      {"中文。", 20, {"中", "文。"}},                   // closing punctuation never starts a line
      {"a😀😀😀😀😀b", 30, {"a😀😀", "😀😀😀", "b"}},  // wide emoji, pairs never split
      {"ab\n\ncd", 100, {"ab\n", "\n", "cd"}},
      {"ab\n", 100, {"ab\n", ""}},                      // the extra line after a final line feed
      // Grapheme clusters stay whole even inside a word too long for the line.
      {"👨‍👩‍👧👨‍👩‍👧", 45, {"👨‍👩‍👧", "👨‍👩‍👧"}},
      {"🇫🇷🇩🇪🇯🇵", 30, {"🇫🇷🇩🇪", "🇯🇵"}},
      // No-break spaces hold their neighbours together.
      {"ab cd\u00A0ef", 45, {"ab ", "cd\u00A0ef"}},
      {"中文\u202F文字", 35, {"中", "文\u202F文", "字"}},
  };
  for (const auto& c : cases) {
    AttributedString s = text10(c.text);
    EXPECT_EQ(line_texts(lay(s, c.width), s), c.lines) << c.text;
  }
}

TEST(TextLayout, LineHeightsParagraphSpacingAndIndents) {
  auto style = std::make_shared<ParagraphStyle>();
  style->line_spacing = 2;
  style->paragraph_spacing_before = 5;
  style->paragraph_spacing = 3;
  style->head_indent = 12;
  style->first_line_head_indent = 6;
  AttributedString s = AttributedString::from_utf8("aaaa aaaa\nb", font10().with(ATTR_PARAGRAPH_STYLE, ParagraphStylePtr(style)));
  TextLayout l = lay(s, 50);
  ASSERT_EQ(l.lines().size(), 3u);
  const auto& L = l.lines();
  // First paragraph (no spacing before the first one): two lines, spacing after on the second.
  EXPECT_DOUBLE_EQ(L[0].rect.height, 10 + 2);
  EXPECT_DOUBLE_EQ(L[1].rect.y, 12);
  EXPECT_DOUBLE_EQ(L[1].rect.height, 10 + 2 + 3);
  EXPECT_DOUBLE_EQ(L[2].rect.height, 5 + 10 + 2 + 3);
  EXPECT_DOUBLE_EQ(L[2].glyph_top, 27 + 5);
  EXPECT_DOUBLE_EQ(L[2].baseline, 32 + 8);
  EXPECT_DOUBLE_EQ(l.used_rect().height, 47);
  EXPECT_DOUBLE_EQ(l.drawing(0).caret_x[0], 6);   // first-line indent
  EXPECT_DOUBLE_EQ(l.drawing(1).caret_x[0], 12);  // head indent
  // A larger font on a line makes the whole line taller.
  AttributedString mixed = text10("ab");
  mixed.add_attribute(Range{1, 1}, ATTR_FONT, FontSpec{20});
  EXPECT_DOUBLE_EQ(lay(mixed, 100).lines()[0].glyph_height, 20);
  // The empty line after a final line feed takes the typing attributes' font.
  Attributes big{{std::string(ATTR_FONT), FontSpec{30}}};
  EXPECT_DOUBLE_EQ(lay(text10("a\n"), 100, &big).used_rect().height, 10 + 30);
  // Measuring a string does not count that line.
  EXPECT_EQ(TextLayout::bounding_size(text10("ab\n"), 100, fixed_font_provider()), (Size{12, 10}));
}

TEST(TextLayout, AttachmentLinesAndCentring) {
  auto box = std::make_shared<TextAttachment>();
  box->bounds = Rect{0, -5.25, 23, 20.5};
  auto rule = std::make_shared<TextAttachment>();
  rule->kind = AttachmentKind::Rule;
  rule->bounds_for = [](const TextAttachment&, const AttachmentPlacement& p) { return Rect{0, -6, p.container_width, 1}; };
  AttributedString s = text10("\uFFFCx\n\uFFFC");
  s.add_attribute(Range{0, 1}, ATTR_ATTACHMENT, AttachmentPtr(box));
  s.add_attribute(Range{3, 1}, ATTR_ATTACHMENT, AttachmentPtr(rule));
  TextLayout l = lay(s, 200);
  const auto& L = l.lines();
  ASSERT_EQ(L.size(), 2u);
  // The box reaches 15.25 above the baseline and 5.25 below it: taller than the 10 pt font.
  EXPECT_DOUBLE_EQ(L[0].glyph_height, 15.25 + 5.25);
  const LineDrawing d0 = l.drawing(0);
  EXPECT_DOUBLE_EQ(d0.caret_x[1], 23);
  ASSERT_EQ(d0.attachments.size(), 1u);
  EXPECT_EQ(d0.attachments[0].rect, (Rect{0, 0, 23, 20.5}));
  // The rule spans the container; its line keeps the font's height (it hangs below the baseline
  // by 6, more than the descent of 2).
  const LineDrawing d1 = l.drawing(1);
  ASSERT_EQ(d1.attachments.size(), 1u);
  EXPECT_DOUBLE_EQ(d1.attachments[0].rect.width, 200);
  EXPECT_DOUBLE_EQ(L[1].glyph_height, 8 + 6);

  auto centred = std::make_shared<ParagraphStyle>();
  centred->alignment = TextAlignment::Center;
  AttributedString c = AttributedString::from_utf8("ab", font10().with(ATTR_PARAGRAPH_STYLE, ParagraphStylePtr(centred)));
  EXPECT_DOUBLE_EQ(lay(c, 100).drawing(0).caret_x[0], 44);
}

TEST(TextLayout, CaretRectsAndHitTestingRoundTrip) {
  AttributedString s = text10("ab 中文 😀e\u0301 well-known words\n\nlast");
  LayoutParams p;
  p.container_width = 70;
  p.line_fragment_padding = 5;
  TextLayout l = TextLayout::build(s, p, fixed_font_provider());
  ASSERT_GT(l.lines().size(), 3u);
  const std::u16string& t = s.string();
  for (size_t i = 0; i <= t.size(); i = utf16::next_grapheme(t, i)) {
    Rect r = l.caret_rect(i);
    EXPECT_EQ(l.insertion_index_for_point(Point{r.x, r.y + r.height / 2}), i) << i;
    if (i == t.size()) break;
  }
  // Points inside a glyph name that character (the start of its grapheme); space past the end of
  // a line names none, while the insertion index clamps to the line.
  Rect e = l.first_rect_for_range(Range{8, 2});  // "e" + combining mark
  EXPECT_GT(e.width, 0);
  EXPECT_EQ(l.char_index_at_point(Point{e.x + 1, e.y + 1}), 8u);
  const LineFragment last = l.line(l.line_count() - 1);
  EXPECT_EQ(l.char_index_at_point(Point{40, last.glyph_top + 1}), NOT_FOUND);
  EXPECT_EQ(l.char_index_at_point(Point{6, last.glyph_top + 1}), t.size() - 4);
  EXPECT_EQ(l.char_index_at_point(Point{10, 10000}), NOT_FOUND);
  EXPECT_EQ(l.insertion_index_for_point(Point{-50, -50}), 0u);
  EXPECT_EQ(l.insertion_index_for_point(Point{1000, 10000}), t.size());
}

TEST(TextLayout, LineNavigationAndSelectionRects) {
  AttributedString s = text10("abcd efgh\nxy");
  TextLayout l = lay(s, 40);  // "abcd " | "efgh\n" | "xy"
  ASSERT_EQ(l.lines().size(), 3u);
  EXPECT_EQ(l.line_start(7), 5u);
  EXPECT_EQ(l.line_end(7), 9u);   // before the line feed
  EXPECT_EQ(l.line_end(1), 4u);   // a wrapped line ends before its hanging space
  EXPECT_EQ(l.index_below(2, l.x_for_index(2)), 7u);
  EXPECT_EQ(l.index_below(8, l.x_for_index(8)), 12u);  // past "xy": the end of the shorter line
  EXPECT_EQ(l.index_above(11, l.x_for_index(11)), 6u);
  EXPECT_EQ(l.index_above(1, 6), 0u);
  EXPECT_EQ(l.index_below(11, 6), 12u);

  auto rects = l.selection_rects(Range{2, 9});  // "cd efgh\nx"
  ASSERT_EQ(rects.size(), 3u);
  EXPECT_DOUBLE_EQ(rects[0].x, 12);
  EXPECT_DOUBLE_EQ(rects[0].max_x(), 40);  // runs on to the next line: reaches the edge
  EXPECT_DOUBLE_EQ(rects[1].max_x(), 40);  // includes the line feed
  EXPECT_DOUBLE_EQ(rects[2].width, 6);
  EXPECT_TRUE(l.selection_rects(Range{3, 0}).empty());
}

TEST(TextLayout, DrawingDataForTheRenderer) {
  AttributedString s = text10("ab cd");
  s.add_attribute(Range{0, 2}, ATTR_BACKGROUND_COLOR, Rgba{1, 2, 3, 255});
  s.add_attribute(Range{3, 2}, ATTR_STRIKETHROUGH, int64_t{1});
  s.add_attribute(Range{3, 2}, ATTR_COLOR, Rgba{9, 9, 9, 255});
  TextLayout l = lay(s, 200);
  const LineDrawing line = l.drawing(0);
  ASSERT_EQ(line.runs.size(), 2u);  // the colour changes: two runs; the space is not drawn
  EXPECT_EQ(line.runs[0].glyphs, (std::vector<char32_t>{U'a', U'b'}));
  EXPECT_EQ(line.runs[1].x, (std::vector<double>{18, 24}));
  ASSERT_EQ(line.backgrounds.size(), 1u);
  EXPECT_EQ(line.backgrounds[0].rect, (Rect{0, 0, 12, 10}));
  ASSERT_EQ(line.strikes.size(), 1u);
  EXPECT_DOUBLE_EQ(line.strikes[0].x0, 18);
  EXPECT_DOUBLE_EQ(line.strikes[0].x1, 30);
}

TEST(TextLayout, EditsLayOutAgainOnlyWhatTheyTouchAndMatchAFreshBuild) {
  auto style = std::make_shared<ParagraphStyle>();
  style->paragraph_spacing_before = 3;
  style->paragraph_spacing = 2;
  style->head_indent = 4;
  const Attributes spaced = font10().with(ATTR_PARAGRAPH_STYLE, ParagraphStylePtr(style));
  const Attributes big{{std::string(ATTR_FONT), FontSpec{20}}};
  const Attributes typing{{std::string(ATTR_FONT), FontSpec{16}}};
  AttributedString s = text10("one two three\nfour\n\nfive six seven eight nine\nten");
  LayoutParams p;
  p.container_width = 70;
  p.line_fragment_padding = 3;
  p.typing_attributes = &typing;
  TextLayout live = TextLayout::build(s, p, fixed_font_provider());
  // A layout over the string itself, as a text view keeps one over its storage, follows the same
  // edits without a copy of the text.
  TextLayout over = TextLayout::build_over(s, p, fixed_font_provider());
  // A fixed pseudo-random walk of edits: insertions with and without line feeds, deletions across
  // paragraphs, attribute changes, half of them next to the edit before as typing is and half
  // anywhere (the lines after an edit move lazily, from where the last edit was); after each one
  // the updated layout equals a fresh one, and so do its answers by index and height.
  uint32_t seed = 7;
  auto next = [&](uint32_t bound) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % bound;
  };
  const std::vector<std::u16string> inserts = {u"x", u"\n", u"ab cd ", u"中文字", u"q\nr", u"\u00A0z", u"😀"};
  size_t last_at = 0;
  for (int step = 0; step < 600; ++step) {
    const size_t len = s.length();
    const size_t at = next(2) ? std::min(len, last_at + next(3)) : next(static_cast<uint32_t>(len + 1));
    last_at = at;
    const size_t span = std::min<size_t>(next(12), len - at);
    Range edited;
    std::ptrdiff_t delta = 0;
    switch (next(4)) {
      case 0:
      case 1: {
        const std::u16string& ins = inserts[next(static_cast<uint32_t>(inserts.size()))];
        size_t from = at;
        size_t to = at + (next(2) ? span : 0);
        // Keep surrogate pairs whole.
        while (from > 0 && utf16::is_low_surrogate(s.string()[from])) --from;
        while (to < len && utf16::is_low_surrogate(s.string()[to])) ++to;
        s.replace_chars(Range{from, to - from}, ins, next(3) == 0 ? &spaced : nullptr);
        edited = Range{from, ins.size()};
        delta = static_cast<std::ptrdiff_t>(ins.size()) - static_cast<std::ptrdiff_t>(to - from);
        break;
      }
      case 2: {
        size_t from = at;
        size_t to = at + span;
        while (from > 0 && utf16::is_low_surrogate(s.string()[from])) --from;
        while (to < len && utf16::is_low_surrogate(s.string()[to])) ++to;
        s.remove(Range{from, to - from});
        edited = Range{from, 0};
        delta = -static_cast<std::ptrdiff_t>(to - from);
        break;
      }
      default:
        s.set_attributes(Range{at, span}, next(2) ? big : spaced);
        edited = Range{at, span};
        break;
    }
    live.apply_edit(s, edited, delta);
    over.apply_edit(s, edited, delta);
    const TextLayout fresh = TextLayout::build(s, p, fixed_font_provider());
    ASSERT_TRUE(same_lines(live.lines(), fresh.lines())) << "step " << step << ": " << utf16::to_utf8(s.string());
    ASSERT_TRUE(same_lines(over.lines(), fresh.lines())) << "step " << step << ": " << utf16::to_utf8(s.string());
    ASSERT_EQ(over.length(), s.length());
    ASSERT_NEAR(live.used_rect().height, fresh.used_rect().height, 1e-9) << step;
    ASSERT_NEAR(live.used_rect().width, fresh.used_rect().width, 1e-9) << step;
    ASSERT_EQ(live.length(), s.length());
    const size_t i = next(static_cast<uint32_t>(s.length() + 1));
    ASSERT_EQ(live.line_index_for(i), fresh.line_index_for(i)) << step;
    const double y = next(static_cast<uint32_t>(fresh.used_rect().height + 10));
    ASSERT_EQ(live.line_index_at_y(y), fresh.line_index_at_y(y)) << step;
  }
  // Drawing data comes from the layout's own copy of the text.
  for (size_t li = 0; li < live.lines().size(); ++li) {
    const TextLayout fresh = TextLayout::build(s, p, fixed_font_provider());
    ASSERT_EQ(live.drawing(li).caret_x, fresh.drawing(li).caret_x) << li;
    ASSERT_EQ(over.drawing(li).caret_x, fresh.drawing(li).caret_x) << li;
  }
  // New typing attributes re-lay out only the empty last line.
  s.append(text10("\n"));
  live.apply_edit(s, Range{s.length() - 1, 1}, 1);
  const Attributes small{{std::string(ATTR_FONT), FontSpec{5}}};
  live.set_typing_attributes(&small);
  p.typing_attributes = &small;
  EXPECT_TRUE(same_lines(live.lines(), TextLayout::build(s, p, fixed_font_provider()).lines()));
  EXPECT_DOUBLE_EQ(live.lines().back().glyph_height, 5);
}

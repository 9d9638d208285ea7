#include <gtest/gtest.h>

#include "bkl_gui_text_field/caret.hpp"

namespace bkl_gui::text_field {
namespace {

// Fixed test fonts at 13 pt: ascent 13, row height 16.25, proportional glyphs 6.5 wide.
constexpr float ROW_H = 16.25f;

Galley lay(std::string text, float wrap = INF) {
  LayoutJob job{std::move(text), FontId::proportional(13), Color32::BLACK};
  job.wrap_width = wrap;
  return layout(fixed_fonts(), std::move(job));
}

struct CompGuard {
  explicit CompGuard(int32_t v) { set_empty_row_caret_ink_comp(v); }
  ~CompGuard() { set_empty_row_caret_ink_comp(0); }
};

TEST(CursorRect, EmptyRowsGetAShortRaisedCaret) {
  CompGuard comp(4);
  // An empty field and the empty line after a line feed: 64 % of the row, centred 4 pt above
  // the row's middle, grown by 1.5.
  struct Case {
    const char* text;
    size_t index;
    float row_top;
  } cases[] = {{"", 0, 0}, {"ab\n", 3, ROW_H}};
  for (const auto& c : cases) {
    Galley g = lay(c.text);
    Rect r = cursor_rect(g, {c.index}, ROW_H);
    float centre = c.row_top + ROW_H / 2 - 4;
    float half = ROW_H * 0.64f / 2;
    EXPECT_NEAR(r.top(), centre - half - 1.5f, 1e-4) << c.text;
    EXPECT_NEAR(r.bottom(), centre + half + 1.5f, 1e-4) << c.text;
    EXPECT_NEAR(r.width(), 3.0f, 1e-4);
    EXPECT_NEAR(r.center().x, 0.0f, 1e-4);
  }
}

TEST(CursorRect, TextRowsSpanTheInkUnlessItPokesOut) {
  // On a row of text: 0.83 x ascent above the baseline to 0.10 x ascent below, plus 1.5.
  Galley g = lay("abc");
  Rect r = cursor_rect(g, {2}, ROW_H);
  EXPECT_NEAR(r.top(), 13 - 0.83f * 13 - 1.5f, 1e-4);
  EXPECT_NEAR(r.bottom(), 13 + 0.10f * 13 + 1.5f, 1e-4);
  EXPECT_NEAR(r.center().x, 13.0f, 1e-4);  // after two 6.5-pt glyphs

  // A font whose ink reaches more than 1 pt below the row: the row's own top and bottom.
  Fonts tall = fixed_fonts();
  tall.metrics = [](const FontId&) { return FontMetrics{20, 2, 16}; };
  Galley t = layout(tall, LayoutJob{"abc", FontId::proportional(13), Color32::BLACK});
  Rect rt = cursor_rect(t, {0}, 16);
  EXPECT_NEAR(rt.top(), -1.5f, 1e-4);
  EXPECT_NEAR(rt.bottom(), 17.5f, 1e-4);
}

TEST(CaretComp, NegativeValuesAreStoredAsZero) {
  CompGuard comp(0);
  set_empty_row_caret_ink_comp(-3);
  EXPECT_EQ(empty_row_caret_ink_comp(), 0);
  set_empty_row_caret_ink_comp(4);
  EXPECT_EQ(empty_row_caret_ink_comp(), 4);
}

TEST(PaintTextCursor, BlinksAndAsksForTheEndOfThePhase) {
  ShapeList shapes;
  Painter p{&shapes};
  TextCursorStyle style{Stroke{2, Color32::BLACK}, true, 0.5f, 0.4f, false};
  Rect caret = Rect::from_min_max({9, 2}, {12, 14});
  struct Case {
    double time;
    bool drawn;
    double next;
  } cases[] = {{0.0, true, 0.5}, {0.2, true, 0.3}, {0.5, false, 0.4}, {0.7, false, 0.2}, {1.1, true, 0.3}};
  for (const auto& c : cases) {
    shapes.clear();
    auto next = paint_text_cursor(p, caret, c.time, style);
    EXPECT_EQ(shapes.size(), c.drawn ? 1u : 0u) << c.time;
    ASSERT_TRUE(next) << c.time;
    EXPECT_NEAR(*next, c.next, 1e-6) << c.time;
  }
  // The line runs down the middle of the rectangle.
  shapes.clear();
  paint_text_cursor(p, caret, 0.0, style);
  const auto& seg = std::get<SegmentShape>(shapes[0].shape);
  EXPECT_EQ(seg.a, (Pos2{10.5f, 2}));
  EXPECT_EQ(seg.b, (Pos2{10.5f, 14}));

  // Without blinking: always drawn, no repaint asked.
  style.blink = false;
  shapes.clear();
  EXPECT_FALSE(paint_text_cursor(p, caret, 0.7, style));
  EXPECT_EQ(shapes.size(), 1u);
}

std::vector<SegmentShape> segments(const ShapeList& shapes) {
  std::vector<SegmentShape> v;
  for (const auto& s : shapes) {
    if (const auto* seg = std::get_if<SegmentShape>(&s.shape)) v.push_back(*seg);
  }
  return v;
}

TEST(PaintUnderlines, OneSegmentPerRowAtTheBaseline) {
  // "abcd efgh" wrapped at 40 pt: "abcd " and "efgh".
  Galley g = lay("abcd efgh", 40);
  ASSERT_EQ(g.rows.size(), 2u);
  ShapeList shapes;
  Painter p{&shapes};
  Stroke s{1, Color32::BLACK};
  paint_underlines(p, g, {0, 2}, {1, 1}, s, {100, 50});
  auto segs = segments(shapes);
  ASSERT_EQ(segs.size(), 2u);
  const float base = 13 + 0.14f * 13;
  EXPECT_EQ(segs[0].a, (Pos2{100 + 13, 50 + base}));
  EXPECT_EQ(segs[0].b, (Pos2{100 + 32.5f, 50 + base}));  // to the row's width
  EXPECT_EQ(segs[1].a, (Pos2{100, 50 + ROW_H + base}));
  EXPECT_EQ(segs[1].b, (Pos2{100 + 6.5f, 50 + ROW_H + base}));
}

TEST(PreeditVisuals, StrokesClauseAndCaretByTheInputMethodsSelection) {
  // "ab" then a four-character composition at 2..6.
  Galley g = lay("abWXYZ");
  Visuals vis = Visuals::light();
  vis.ime_preedit_stroke = Stroke{1, Color32::from_gray(10)};
  vis.ime_clause_stroke = Stroke{2, Color32::from_gray(20)};
  vis.text_cursor = TextCursorStyle{Stroke{2, Color32::from_gray(30)}, true, 0.5f, 0.5f, false};
  const Stroke P = vis.ime_preedit_stroke, C = vis.ime_clause_stroke, K = vis.text_cursor.stroke;

  struct Seg {
    float x0, x1;
    Stroke stroke;
  };
  struct Case {
    std::optional<ImeSelection> sel;
    std::vector<Seg> want;
    bool caret;
  } cases[] = {
      {std::nullopt, {{13, 39, P}}, false},
      {ImeSelection{1, 3}, {{13, 19.5f, P}, {19.5f, 32.5f, C}, {32.5f, 39, P}}, false},
      {ImeSelection{0, 2}, {{13, 26, C}, {26, 39, P}}, false},
      // An end past the composition is cut to it: no trailing preedit segment.
      {ImeSelection{2, 9}, {{13, 26, P}, {26, 39, C}}, false},
      // The input method's cursor inside the composition: all underlined and a caret there.
      {ImeSelection{3, 3}, {{13, 39, P}}, true},
  };
  for (auto& c : cases) {
    ShapeList shapes;
    Painter p{&shapes};
    auto sel = c.sel;
    auto next = paint_ime_preedit_text_visuals(p, g, 2, 6, sel, {0, 0}, ROW_H, 0.1, vis);
    auto segs = segments(shapes);
    ASSERT_EQ(segs.size(), c.want.size() + (c.caret ? 1 : 0));
    for (size_t i = 0; i < c.want.size(); ++i) {
      EXPECT_FLOAT_EQ(segs[i].a.x, c.want[i].x0) << i;
      EXPECT_FLOAT_EQ(segs[i].b.x, c.want[i].x1) << i;
      EXPECT_EQ(segs[i].stroke, c.want[i].stroke) << i;
    }
    if (c.caret) {
      EXPECT_EQ(segs.back().stroke, K);
      EXPECT_FLOAT_EQ(segs.back().a.x, 13 + 3 * 6.5f);
      EXPECT_TRUE(next);
    } else {
      EXPECT_FALSE(next);
    }
  }
  std::optional<ImeSelection> cut = ImeSelection{2, 9};
  ShapeList shapes;
  paint_ime_preedit_text_visuals(Painter{&shapes}, g, 2, 6, cut, {0, 0}, ROW_H, 0, vis);
  EXPECT_EQ(cut, (ImeSelection{2, 4}));

  // An empty composition paints nothing.
  shapes.clear();
  std::optional<ImeSelection> none;
  paint_ime_preedit_text_visuals(Painter{&shapes}, g, 2, 2, none, {0, 0}, ROW_H, 0, vis);
  EXPECT_TRUE(shapes.empty());
}

}  // namespace
}  // namespace bkl_gui::text_field

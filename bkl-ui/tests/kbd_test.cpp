/*
 * Checks the keycap look: the shadow colour each theme yields, a placed cap's size measured
 * against its label's monospace text, the three rects and one text a cap paints, and a label
 * painted anchored to a given vertical centre. The current theme is global, so each test sets the
 * theme it needs and puts "paper" back at the end for the tests that follow.
 */
#include <gtest/gtest.h>

#include "bkl_gui/harness.hpp"
#include "bkl_ui/look/kbd.hpp"
#include "bkl_ui/look/theme.hpp"

namespace th = bkl_ui::theme;
using namespace bkl_gui;

namespace {

// One frame in which a cap is placed at the window's cursor; returns the frame and the cap's rect.
struct CapFrame {
  // The harness frame the cap was painted in, kept so its shapes can be inspected after the run.
  HarnessFrame frame;
  Rect rect;
  // What cap_w reports for the label; the test requires it to equal the width of the rect that cap
  // then paints.
  float width_before{0};
};

CapFrame one_cap(HeadlessHarness& h, std::string_view label) {
  CapFrame out;
  out.frame = h.run("bkl-quick-add", {}, [&](Ui& ui) {
    // Measured before cap is called, in the same frame, so both calls use the same fonts.
    out.width_before = bkl_ui::kbd::cap_w(ui, label);
    out.rect = bkl_ui::kbd::cap(ui, label).rect;
  });
  return out;
}

}  // namespace

// Every theme gives the shadow the same alpha, 61, while the colour channels follow the theme.
TEST(Kbd, ShadowColourPerTheme) {
  th::set_current("paper");
  EXPECT_EQ(bkl_ui::kbd::shadow_color(), Color32::from_rgba_premultiplied(10, 8, 7, 61));
  th::set_current("cream");  // slot 26 is 2b2723 too, but the formula applies: (10, 9, 8)
  EXPECT_EQ(bkl_ui::kbd::shadow_color(), Color32::from_rgba_premultiplied(10, 9, 8, 61));
  th::set_current("ink");  // ece7dc
  EXPECT_EQ(bkl_ui::kbd::shadow_color(), Color32::from_rgba_premultiplied(56, 55, 53, 61));
  // Restores the default theme for later tests.
  th::set_current("paper");
}

// Size and paint order: face, outline inside, depth strip, label at left + 5 centred.
TEST(Kbd, CapSizeAndShapes) {
  th::set_current("paper");
  HeadlessHarness h;
  for (std::string_view label : {"Esc", "⏎", "", "⌘⇧K"}) {
    CapFrame c = one_cap(h, label);
    // Expected size: the label's width plus 5 of padding on each side, and the row height plus 4.
    float label_w = text_width(h.ctx.fonts(), label, FontId::monospace(11));
    float row_h = h.ctx.fonts().metrics(FontId::monospace(11)).row_height;
    EXPECT_FLOAT_EQ(c.rect.width(), label_w + 10) << label;
    EXPECT_FLOAT_EQ(c.rect.height(), row_h + 4) << label;
    EXPECT_FLOAT_EQ(c.width_before, c.rect.width()) << label;

    auto rects = c.frame.shapes_of<RectShape>();
    // Exactly three rects, in paint order: the face, the inside outline, then the depth strip.
    ASSERT_EQ(rects.size(), 3u);
    EXPECT_EQ(rects[0].rect, c.rect);
    EXPECT_EQ(rects[0].fill, Color32::WHITE);
    EXPECT_EQ(rects[0].radius, CornerRadius::same(5));
    EXPECT_TRUE(rects[1].fill.is_transparent());
    EXPECT_EQ(rects[1].stroke, (Stroke{1, Color32::from_rgba_premultiplied(10, 8, 7, 61)}));
    EXPECT_EQ(rects[1].stroke_kind, StrokeKind::Inside);
    // The depth strip is 1 high, from 2 to 1 above the cap's bottom, and inset 3 from each side.
    EXPECT_EQ(rects[2].rect, Rect::from_min_max({c.rect.min.x + 3, c.rect.max.y - 2}, {c.rect.max.x - 3, c.rect.max.y - 1}));
    EXPECT_EQ(rects[2].radius, CornerRadius::same(1));
    auto texts = c.frame.shapes_of<TextShape>();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_FLOAT_EQ(texts[0].pos.x, c.rect.min.x + 5);
    // The label's vertical centre sits on the cap's centre line.
    EXPECT_FLOAT_EQ(texts[0].pos.y + texts[0].galley->size.y / 2, c.rect.center().y);
    EXPECT_EQ(texts[0].color, Color32::from_hex(0x6f675c));
  }
}

// Paints straight into a ShapeList with fixed fonts, without a harness frame, under the ink theme.
TEST(Kbd, AnchoredLabelAndThemeSwitch) {
  th::set_current("ink");
  ShapeList shapes;
  Painter p{&shapes};
  Fonts fonts = fixed_fonts();
  auto g = bkl_ui::kbd::layout_label(fonts, "Enter");
  Rect r = Rect::from_min_size({10, 10}, bkl_ui::kbd::cap_size(*g));
  // 40 is the y that the label's centre is anchored to, whatever the cap rect's own centre is.
  bkl_ui::kbd::paint_anchored(p, r, g, 40);
  auto* face = std::get_if<RectShape>(&shapes[0].shape);
  ASSERT_NE(face, nullptr);
  EXPECT_EQ(face->fill, Color32::from_hex(0x1c1915));
  // Index 3 because the text follows the face, outline and strip rects.
  auto* text = std::get_if<TextShape>(&shapes[3].shape);
  ASSERT_NE(text, nullptr);
  EXPECT_FLOAT_EQ(text->pos.y + g->size.y / 2, 40);
  EXPECT_EQ(text->color, Color32::from_hex(0xa89e8f));
  th::set_current("paper");
}

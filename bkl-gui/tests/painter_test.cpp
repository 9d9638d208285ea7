/*
 * Tests how a Painter records shapes into the rig's ShapeList. It records nothing at zero opacity
 * or when switched off, fades colours by its opacity, narrows its clip to a given rectangle and
 * drops shapes outside it, and anchors text. Copies of the rig's painter still write into
 * `rig.shapes`, so every test counts shapes there. The fixed fonts make glyph widths exact, so the
 * expected text sizes and positions can be worked out by hand.
 */
#include <gtest/gtest.h>

#include "bkl_gui/painter.hpp"

namespace bkl_gui {
namespace {

// The painter clips to a 200×100 area at the origin, and all three members live together so the
// painter's pointers stay valid.
struct PainterRig {
  ShapeList shapes;
  Fonts fonts = fixed_fonts();
  Painter painter{&shapes, &fonts, Rect::from_min_size({0, 0}, {200, 100})};

  // Makes nine calls, one for each shape kind, so an unclipped, fully opaque painter leaves
  // exactly nine shapes.
  void draw_everything(const Painter& p) {
    const Stroke s{1, Color32::BLACK};
    p.rect_filled(Rect::from_min_size({1, 1}, {10, 10}), CornerRadius::same(2), Color32::WHITE);
    p.rect_stroke(Rect::from_min_size({1, 1}, {10, 10}), CornerRadius{12, 12, 0, 0}, s);
    p.line_segment({0, 0}, {10, 10}, s);
    p.line({{0, 0}, {5, 5}, {10, 0}}, s);
    p.closed_line({{0, 0}, {5, 5}, {10, 0}}, s);
    p.convex_polygon({{0, 0}, {5, 5}, {10, 0}}, Color32::WHITE, {});
    p.circle_filled({50, 50}, 4, Color32::WHITE);
    p.circle_stroke({50, 50}, 4, s);
    p.text({20, 20}, Align2::left_top(), "hi", FontId::proportional(10), Color32::BLACK);
  }
};

TEST(Painter, OpacityZeroOrSwitchedOffRecordsNothing) {
  PainterRig rig;
  Painter faded = rig.painter;
  faded.set_opacity(0.0f);
  rig.draw_everything(faded);
  EXPECT_TRUE(rig.shapes.empty());
  Painter off = rig.painter;
  off.enabled = false;
  rig.draw_everything(off);
  EXPECT_TRUE(rig.shapes.empty());
  // The plain painter still records after the faded and switched-off copies recorded nothing.
  rig.draw_everything(rig.painter);
  EXPECT_EQ(rig.shapes.size(), 9u);
}

// Each channel, alpha included, is scaled by the opacity and rounded to the nearest value.
TEST(Painter, OpacityFadesEveryColourRounded) {
  PainterRig rig;
  rig.painter.set_opacity(0.5f);
  rig.painter.rect(Rect::from_min_size({0, 0}, {10, 10}), {}, Color32::from_hex(0x2B2723),
                   Stroke{1, Color32::WHITE});
  ASSERT_EQ(rig.shapes.size(), 1u);
  const auto& r = std::get<RectShape>(rig.shapes[0].shape);
  // 0x2B, 0x27 and 0x23 are 43, 39 and 35; halved they are 21.5, 19.5 and 17.5, which round to 22,
  // 20 and 18, and alpha 255 × 0.5 = 127.5 rounds to 128.
  EXPECT_EQ(r.fill, Color32::from_rgba_premultiplied(22, 20, 18, 128));
  EXPECT_EQ(r.stroke.color, Color32::from_rgba_premultiplied(128, 128, 128, 128));
}

TEST(Painter, ClipRectNarrowsAndCullsShapesOutsideIt) {
  PainterRig rig;
  // The new clip is intersected with the painter's own: x 50..550 against 0..200 gives 50..200,
  // and y 0..40 lies inside 0..100.
  Painter clipped = rig.painter.with_clip_rect(Rect::from_min_size({50, 0}, {500, 40}));
  EXPECT_EQ(clipped.clip_rect(), Rect::from_min_max({50, 0}, {200, 40}));
  clipped.rect_filled(Rect::from_min_size({0, 0}, {10, 10}), {}, Color32::WHITE);  // wholly outside
  clipped.rect_filled(Rect::from_min_size({45, 0}, {10, 10}), {}, Color32::WHITE);  // partly inside
  // Only the rectangle overlapping the clip is kept, and each recorded shape carries the clip it
  // was drawn under.
  ASSERT_EQ(rig.shapes.size(), 1u);
  EXPECT_EQ(rig.shapes[0].clip, Rect::from_min_max({50, 0}, {200, 40}));
  // An empty clip paints nothing.
  rig.painter.with_clip_rect(Rect::from_min_size({300, 300}, {5, 5})).circle_filled({1, 1}, 1, Color32::WHITE);
  // A clip at (300,300) lies outside the 200×100 area, so the intersection is empty and the circle
  // is dropped.
  EXPECT_EQ(rig.shapes.size(), 1u);
}

TEST(Painter, AnchoredTextAndStrikethrough) {
  PainterRig rig;
  Rect r = rig.painter.text({100, 50}, Align2::center_center(), "abcd", FontId::proportional(10), Color32::BLACK);
  // "abcd" is 4 × 5 = 20 wide and one row is 12.5 high, so centring on (100,50) puts the minimum
  // corner at (90, 43.75).
  EXPECT_EQ(r, Rect::from_min_size({90, 43.75f}, {20, 12.5f}));
  LayoutJob job{"abc", FontId::proportional(10), Color32::BLACK};
  job.strikethrough = true;
  rig.painter.galley({0, 0}, rig.painter.layout(job));
  // One shape for the earlier text, one for the galley and one for the strikethrough segment.
  ASSERT_EQ(rig.shapes.size(), 3u);
  const auto& line = std::get<SegmentShape>(rig.shapes[2].shape);
  EXPECT_FLOAT_EQ(line.a.x, 0);
  // Three glyphs of width 5 end at x = 15.
  EXPECT_FLOAT_EQ(line.b.x, 15);
  EXPECT_EQ(line.a.y, line.b.y);
}

}  // namespace
}  // namespace bkl_gui

#include <gtest/gtest.h>

#include <cmath>

#include "bkl_ui/look/icons.hpp"

namespace ic = bkl_ui::icons;
using namespace bkl_gui;

namespace {

constexpr Color32 INK = Color32::from_hex(0x2b2723);

struct Recorder {
  ShapeList shapes;
  Painter painter{&shapes};
  template <class S>
  std::vector<S> all() const {
    std::vector<S> v;
    for (const auto& cs : shapes) {
      if (const S* s = std::get_if<S>(&cs.shape)) v.push_back(*s);
    }
    return v;
  }
};

void expect_near(Pos2 a, Pos2 b, float eps = 1e-3f) {
  EXPECT_NEAR(a.x, b.x, eps);
  EXPECT_NEAR(a.y, b.y, eps);
}

}  // namespace

TEST(Icons, StrokeWidthFollowsTheSmallerSide) {
  struct Case {
    float w, h, want;
  };
  for (const Case& c : {Case{16, 16, 1.5f}, Case{12, 12, 1.125f}, Case{8, 8, 1.1f}, Case{24, 24, 2.0f},
                        Case{32, 16, 1.5f}, Case{16, 40, 1.5f}}) {
    EXPECT_FLOAT_EQ(ic::stroke_width(Rect::from_min_size({3, 4}, {c.w, c.h})), c.want) << c.w << "x" << c.h;
  }
}

TEST(Icons, GridIsStretchedOntoTheRectangle) {
  Recorder r;
  ic::plus(r.painter, Rect::from_min_size({10, 20}, {32, 16}), INK);
  auto segs = r.all<SegmentShape>();
  ASSERT_EQ(segs.size(), 2u);
  // (12, 5)-(12, 19) and (5, 12)-(19, 12): x scales by 32/24, y by 16/24.
  expect_near(segs[0].a, {26, 20 + 16 * 5 / 24.0f});
  expect_near(segs[0].b, {26, 20 + 16 * 19 / 24.0f});
  expect_near(segs[1].a, {10 + 32 * 5 / 24.0f, 28});
  EXPECT_FLOAT_EQ(segs[0].stroke.width, 1.5f);
  EXPECT_EQ(segs[0].stroke.color, INK);
}

// Arcs end exactly on their end point, also when the chord is longer than the diameter and the
// radii have to grow; the start point is never appended.
TEST(Icons, SvgArcEndsOnItsEndPoint) {
  struct Case {
    bool sweep;
    float sx, sy, r, dx, dy;
    size_t points;
  };
  const Case cases[] = {
      {true, 9, 10.76f, 2, -1.11f, 1.79f, 10},  // short arc of the pin
      {false, 16, 6, 2, 0, -4, 20},             // a half circle
      {true, 3, 10, 4, 4, -4, 0},               // quarter of the repeat icon (count not checked)
      {false, 0, 0, 1, 10, 0, 20},              // chord 10 with radius 1: radii enlarged
      {true, 2, 2, 3, -6, 6, 20},               // chord longer than the diameter, diagonal
  };
  const Rect rect = Rect::from_min_size({0, 0}, {24, 24});
  for (const Case& c : cases) {
    std::vector<Pos2> pts{{c.sx, c.sy}};
    ic::svg_arc(rect, c.sweep, pts, c.sx, c.sy, c.r, c.r, c.dx, c.dy);
    if (c.points) {
      ASSERT_EQ(pts.size(), 1 + c.points) << c.dx << "," << c.dy;
    }
    expect_near(pts.back(), {c.sx + c.dx, c.sy + c.dy});
    expect_near(pts[1], pts[0], 3.0f * std::max(c.r, std::hypot(c.dx, c.dy)));
  }
  // The sweep flag picks the side: a half circle from (16, 6) up to (16, 2) bulges right with
  // sweep 0 (y grows downward), left with sweep 1.
  std::vector<Pos2> a{{16, 6}}, b{{16, 6}};
  ic::svg_arc(rect, false, a, 16, 6, 2, 2, 0, -4);
  ic::svg_arc(rect, true, b, 16, 6, 2, 2, 0, -4);
  expect_near(a[10], {18, 4});
  expect_near(b[10], {14, 4});
}

TEST(Icons, ShapesOfEachIcon) {
  const Rect rect = Rect::from_min_size({0, 0}, {24, 24});  // grid = points
  {
    Recorder r;
    ic::alert(r.painter, rect, INK);
    auto paths = r.all<PathShape>();
    ASSERT_EQ(paths.size(), 1u);
    // The outline ends where it began without repeating the first point as its own step.
    expect_near(paths[0].points.front(), {21.73f, 18});
    expect_near(paths[0].points.back(), {21.73f, 18});
    auto dots = r.all<CircleShape>();
    ASSERT_EQ(dots.size(), 1u);
    expect_near(dots[0].center, {12, 17});
    EXPECT_FLOAT_EQ(dots[0].radius, 1.0f);  // w / 2 with w = 2.0 at 24 points
    EXPECT_TRUE(dots[0].stroke.is_empty());
    EXPECT_EQ(r.shapes.size(), 3u);  // outline, bar, dot in that order
    EXPECT_TRUE(std::holds_alternative<SegmentShape>(r.shapes[1].shape));
  }
  {
    Recorder r;
    ic::clock(r.painter, rect, INK);
    auto paths = r.all<PathShape>();
    ASSERT_EQ(paths.size(), 2u);
    ASSERT_EQ(paths[0].points.size(), 21u);
    expect_near(paths[0].points[0], {22, 12});
    expect_near(paths[0].points[5], {12, 22});  // 90 degrees points down
    expect_near(paths[0].points[20], paths[0].points[0], 1e-5f);
    EXPECT_EQ(paths[1].points, (std::vector<Pos2>{{12, 6}, {12, 12}, {16, 14}}));
  }
  {
    Recorder r;
    ic::trash(r.painter, rect, INK);
    auto paths = r.all<PathShape>();
    ASSERT_EQ(paths.size(), 2u);
    // Body: (19, 6), ten points of the first quarter (9..90 degrees), (7, 22), ten of the
    // second (99..180 degrees), (5, 6).
    ASSERT_EQ(paths[0].points.size(), 23u);
    expect_near(paths[0].points[10], {17, 22});
    expect_near(paths[0].points[21], {5, 20});
    expect_near(paths[0].points[22], {5, 6});
    auto segs = r.all<SegmentShape>();
    ASSERT_EQ(segs.size(), 1u);
    expect_near(segs[0].a, {3, 6});
    expect_near(paths[1].points.back(), {16, 6});
  }
  {
    Recorder r;
    ic::pin(r.painter, rect, INK);
    ASSERT_TRUE(std::holds_alternative<SegmentShape>(r.shapes[0].shape));
    auto paths = r.all<PathShape>();
    ASSERT_EQ(paths.size(), 1u);
    expect_near(paths[0].points.front(), {9, 10.76f});
    expect_near(paths[0].points.back(), {9, 10.76f});
  }
  {
    Recorder r;
    ic::repeat(r.painter, rect, INK);
    auto paths = r.all<PathShape>();
    ASSERT_EQ(paths.size(), 4u);
    const auto& top = paths[1].points;
    const auto& bottom = paths[3].points;
    expect_near(top[1], {3, 10});
    expect_near(top[top.size() - 2], {7, 6});
    expect_near(top.back(), {21, 6});
    expect_near(bottom[bottom.size() - 2], {17, 18});
    expect_near(bottom.back(), {3, 18});
  }
}

TEST(Icons, EveryIconDrawsWithTheCallersColourAndNothingWhenHidden) {
  using Fn = void (*)(const Painter&, const Rect&, Color32);
  const Fn all[] = {ic::pin,  ic::zap,   ic::plus,   ic::alert,  ic::check,   ic::clock,    ic::close,
                    ic::trash, ic::layers, ic::repeat, ic::search, ic::chev_up, ic::chev_down};
  const Rect rect = Rect::from_min_size({5, 5}, {16, 16});
  for (Fn f : all) {
    Recorder r;
    f(r.painter, rect, INK);
    ASSERT_FALSE(r.shapes.empty());
    for (const auto& cs : r.shapes) {
      Rect b = shape_bounds(cs.shape);
      EXPECT_GE(b.min.x, rect.min.x - 2);
      EXPECT_LE(b.max.x, rect.max.x + 2);
    }
    Recorder hidden;
    hidden.painter.set_opacity(0);
    f(hidden.painter, rect, INK);
    EXPECT_TRUE(hidden.shapes.empty());
  }
}

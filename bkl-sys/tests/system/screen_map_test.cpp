// Screens from X11 monitors and the work area, and the flip between root pixels (top-left) and
// the interface's points (bottom-left at the primary screen).
#include "bkl_sys/system/screen_map.hpp"

#include <gtest/gtest.h>

using namespace bkl_sys::system;

TEST(ScreenMap, PrimaryChoice) {
  EXPECT_FALSE(primary_index({}));
  EXPECT_EQ(primary_index({{{1000, 0, 600, 900}, false}, {{0, 0, 1000, 700}, true}}), 1u) << "the flagged one";
  EXPECT_EQ(primary_index({{{1000, 0, 600, 900}, false}, {{0, 0, 1000, 700}, false}}), 1u) << "else the one at (0, 0)";
  EXPECT_EQ(primary_index({{{10, 10, 5, 5}, false}, {{20, 20, 5, 5}, false}}), 0u) << "else the first";
}

TEST(ScreenMap, ScreensArePrimaryFirstWithTheWorkAreaAsVisibleFrame) {
  // A secondary left of and taller than the primary; a 30-pixel panel at the primary's top.
  std::vector<Monitor> m{{{-600, 0, 600, 1000}, false}, {{0, 100, 1000, 700}, true}};
  auto s = screens_from(m, XRect{0, 130, 1000, 670});
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0].frame, (NRect{0, 0, 1000, 700}));
  EXPECT_EQ(s[0].visible, (NRect{0, 0, 1000, 670}));
  EXPECT_EQ(s[0].scale, 1.0);
  // The secondary's bottom (y 1000) is 200 below the primary's bottom (y 800).
  EXPECT_EQ(s[1].frame, (NRect{-600, -200, 600, 1000}));
  EXPECT_EQ(s[1].visible, s[1].frame) << "outside the work area: the whole monitor";
  EXPECT_EQ(screens_from(m, std::nullopt)[0].visible, s[0].frame);
}

// Docked: the primary right of the laptop's monitor. Points keep the root's x, where the toolkit
// puts windows: the primary's right edge is the screen's, and a root pixel on either monitor is
// the same x in points.
TEST(ScreenMap, APrimaryRightOfAnotherMonitorKeepsTheRootsX) {
  std::vector<Monitor> m{{{0, 0, 1280, 800}, false}, {{1280, 0, 1280, 800}, true}};
  auto s = screens_from(m, XRect{0, 0, 2560, 800});
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0].frame, (NRect{1280, 0, 1280, 800})) << "the primary first";
  EXPECT_EQ(s[0].visible, s[0].frame);
  EXPECT_EQ(s[1].frame, (NRect{0, 0, 1280, 800}));
  const XRect origin = points_origin(m[1].r);
  EXPECT_EQ(point_to_native(2559, 400, origin), (NPoint{2559, 400}));
  EXPECT_EQ(to_x11({2556, 170, 4, 460}, origin), (XRect{2556, 170, 4, 460}));
  EXPECT_EQ(to_native({1400, 200, 300, 180}, origin), (NRect{1400, 420, 300, 180}));
}

TEST(ScreenMap, RectanglesAndPointsRoundTrip) {
  XRect primary{0, 100, 1000, 700};
  struct Case {
    XRect x;
    NRect n;
  };
  for (Case c : {Case{{0, 100, 1000, 700}, {0, 0, 1000, 700}}, Case{{10, 120, 300, 200}, {10, 480, 300, 200}},
                 Case{{-32000, -31200, 1, 1}, {-32000, 31999, 1, 1}}}) {
    EXPECT_EQ(to_native(c.x, primary), c.n);
    EXPECT_EQ(to_x11(c.n, primary), c.x);
  }
  EXPECT_EQ(to_x11({1.4, 2.6, 0.2, 10}, primary), (XRect{1, 787, 1, 10})) << "rounded, at least one pixel";
  EXPECT_EQ(point_to_native(999, 450, primary), (NPoint{999, 350}));
  EXPECT_EQ(point_to_native(0, 800, primary), (NPoint{0, 0}));
}

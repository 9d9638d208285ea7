/*
 * Checks the editor's geometry arithmetic: when the toolbar needs two rows and how much height
 * that adds, pixels turned into points, fade interpolation, and which measured height is kept.
 * Each case is a worked value.
 */
#include "bkl_platform_mac/ntv/session/geometry.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace bkl_platform_mac::ntv::session::geometry {
namespace {

// One toolbar row only once every button fits in it; narrower editors report the taller band.
TEST(EditorGeometry, BandFollowsTheWidthAllButtonsNeed) {
  // Below 377 the reported height is text plus 97, and from 377 up it is text plus 65, so the band
  // is 32 points taller. A NaN width reports one row.
  EXPECT_EQ(ONE_ROW_WIDTH, 377);
  struct Row {
    double width;
    double reported;  // for a 100-point text
    bool two;
  };
  const Row rows[] = {{180, 197, true}, {369, 197, true}, {370, 197, true}, {376.9, 197, true},
                      {377, 165, false}, {600, 165, false}, {std::numeric_limits<double>::quiet_NaN(), 165, false}};
  for (const auto& r : rows) {
    EXPECT_EQ(reported_height(100, r.width), r.reported) << r.width;
    EXPECT_EQ(two_rows(r.width), r.two) << r.width;
  }
}

TEST(EditorGeometry, PixelsBecomePointsAtTheBackingScale) {
  EXPECT_EQ(pixels_to_points(PixelRect{0, 0, 600, 400}, 2), (bkl_sys::Rect{0, 0, 300, 200}));
  EXPECT_EQ(pixels_to_points(PixelRect{10, 20, 110, 70}, 1), (bkl_sys::Rect{10, 20, 100, 50}));
  // A scale below 1 is not trusted: pixels are points then.
  EXPECT_EQ(pixels_to_points(PixelRect{0, 0, 100, 100}, 0.5), (bkl_sys::Rect{0, 0, 100, 100}));
  // With the fields read as left, top, right and bottom, a rectangle is empty when its right edge
  // is not past its left or its bottom is not below its top.
  EXPECT_TRUE((PixelRect{5, 5, 5, 9}).empty());
  EXPECT_TRUE((PixelRect{5, 9, 8, 3}).empty());
}

TEST(EditorGeometry, FadeInterpolatesAndEndsAtItsTarget) {
  // The third field is the value the fade reaches, and the fourth is how long it takes. The pair
  // holds the current value and whether the fade has finished, so at 110 of 220 the value is 0.5.
  const Fade in{0, 0, 1, 220};
  EXPECT_EQ(fade_step(in, 0), std::make_pair(0.0, false));
  EXPECT_DOUBLE_EQ(fade_step(in, 110).first, 0.5);
  EXPECT_EQ(fade_step(in, 220), std::make_pair(1.0, true));
  EXPECT_EQ(fade_step(Fade{0, 0.4, 0, 0}, 0), std::make_pair(0.0, true));  // no motion: at once
}

TEST(EditorGeometry, MeasurementOfALongTextBelowOnePointIsNotTrusted) {
  // A height under one point is replaced by the fallback only when the second argument is 9, not
  // 8, and a fallback exists. A 40-point height is always kept.
  EXPECT_EQ(choose_height(0.5, 9, 120.0), 120.0);
  EXPECT_EQ(choose_height(0.5, 8, 120.0), 0.5);
  EXPECT_EQ(choose_height(0.5, 9, std::nullopt), 0.5);
  EXPECT_EQ(choose_height(40, 9, 120.0), 40);
  // The document height is the first value plus 32, unless the second is larger: 100 and 50 give
  // 132, while 10 and 300 give 300.
  EXPECT_EQ(document_height(100, 50), 132);
  EXPECT_EQ(document_height(0, 0), 32);
  EXPECT_EQ(document_height(10, 300), 300);
}

}  // namespace
}  // namespace bkl_platform_mac::ntv::session::geometry

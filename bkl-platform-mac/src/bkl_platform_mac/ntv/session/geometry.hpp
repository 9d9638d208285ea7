#pragma once
// The arithmetic of an editor's placement: toolbar band, reported height, pixel-to-point
// conversion, the toolbar fade and the choice of a measured height. Pure functions, so the
// numbers are tested without any view.
#include <cstdint>
#include <optional>

#include "bkl_sys/text/geometry.hpp"

namespace bkl_platform_mac::ntv::session::geometry {

inline constexpr double INSET_X = 16;
inline constexpr double INSET_Y = 12;
inline constexpr double HEIGHT_SLACK = 24 + 8;
inline constexpr double BAND_ONE_ROW = 33;
inline constexpr double BAND_TWO_ROWS = 65;
// The width one toolbar row needs for all its buttons: insets 8 + 8, eleven 26-point buttons,
// five 9-point separators and fifteen 2-point gaps. Narrower editors use two rows, so no button
// is ever laid out beyond the toolbar's edge.
inline constexpr double ONE_ROW_WIDTH = 8 + 11 * 26 + 5 * 9 + 15 * 2 + 8;
inline constexpr uint32_t TB_FADE_MS = 220;
inline constexpr uint8_t SETTLE_PUMPS = 6;
inline constexpr double MEASURE_HEIGHT = 1'000'000;
inline constexpr double PLACEHOLDER_HEIGHT = 20;
inline constexpr double PLACEHOLDER_FONT_SIZE = 14;
inline constexpr double ALPHA_EPSILON = 2.220446049250313e-16;  // 2^-52

struct PixelRect {
  int32_t left{0};
  int32_t top{0};
  int32_t right{0};
  int32_t bottom{0};
  bool empty() const { return right <= left || bottom <= top; }
  bool is_zero() const { return left == 0 && top == 0 && right == 0 && bottom == 0; }
  bool operator==(const PixelRect&) const = default;
};

// Two toolbar rows below the one-row width; a width that is not a number counts as wide.
bool two_rows(double width);
double band_height(double width);
// The height the sticker should have for a text height, at the editor's width.
double reported_height(double text_height, double width);
// Pixels of the window's content to points, at a backing scale of at least 1.
bkl_sys::Rect pixels_to_points(PixelRect px, double scale);
// The target height of the text view: the text with its slack, at least the scroll view's height.
double document_height(double text_height, double scroll_height);

struct Fade {
  int64_t start_ms{0};
  double from{0};
  double to{0};
  uint32_t duration_ms{0};
};
// The opacity `elapsed_ms` after the fade started, and whether the fade has ended.
std::pair<double, bool> fade_step(const Fade& f, int64_t elapsed_ms);

// The height to use from a fresh measurement: a text of 9 or more units that measures below one
// point is not laid out yet, so the last good height stands in for it when there is one.
double choose_height(double measured, size_t text_length, std::optional<double> last_height);

}  // namespace bkl_platform_mac::ntv::session::geometry

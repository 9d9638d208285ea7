/*
 * Computes the editor's layout numbers as pure functions of width, height, scale and elapsed time,
 * using the header's constants.
 */
#include "bkl_platform_mac/ntv/session/geometry.hpp"

#include <algorithm>
#include <cmath>

namespace bkl_platform_mac::ntv::session::geometry {

bool two_rows(double width) { return width < ONE_ROW_WIDTH; }

double band_height(double width) { return two_rows(width) ? BAND_TWO_ROWS : BAND_ONE_ROW; }

double reported_height(double text_height, double width) { return text_height + HEIGHT_SLACK + band_height(width); }

bkl_sys::Rect pixels_to_points(PixelRect px, double scale) {
  double s = std::max(scale, 1.0);
  // std::max returns NaN for a NaN scale, so this check is needed. For example, scale 2 turns
  // {0,0,200,100} into 100 by 50 points.
  if (std::isnan(scale)) s = 1.0;
  return bkl_sys::Rect{px.left / s, px.top / s, (double(px.right) - px.left) / s, (double(px.bottom) - px.top) / s};
}

double document_height(double text_height, double scroll_height) {
  // The result is never below 10 points.
  return std::max({text_height + HEIGHT_SLACK, scroll_height, 10.0});
}

std::pair<double, bool> fade_step(const Fade& f, int64_t elapsed_ms) {
  int64_t e = std::max<int64_t>(elapsed_ms, 0);
  // A zero duration ends at once. For example, 0 to 1 over 220 ms gives 0.5 at 110 ms.
  if (f.duration_ms != 0 && e < int64_t(f.duration_ms)) {
    return {f.from + (double(e) / f.duration_ms) * (f.to - f.from), false};
  }
  return {f.to, true};
}

double choose_height(double measured, size_t text_length, std::optional<double> last_height) {
  if (text_length >= 9 && measured < 1.0 && last_height) return *last_height;
  return measured;
}

}  // namespace bkl_platform_mac::ntv::session::geometry

/*
 * Converts rectangles and points between root-window pixels and bottom-left-origin points, and
 * builds the screen list. primary_index picks the reference monitor, and points_origin turns its
 * rectangle into the origin every conversion takes. screens_from then passes each monitor, and its
 * part inside the work area, through to_native with that origin, primary first.
 */
#include "bkl_sys/system/screen_map.hpp"

#include <algorithm>
#include <cmath>

namespace bkl_sys::system {

std::optional<std::size_t> primary_index(const std::vector<Monitor>& monitors) {
  if (monitors.empty()) return std::nullopt;
  for (std::size_t i = 0; i < monitors.size(); ++i) {
    if (monitors[i].primary) return i;
  }
  for (std::size_t i = 0; i < monitors.size(); ++i) {
    const XRect& r = monitors[i].r;
    if (r.x <= 0 && 0 < r.x + r.w && r.y <= 0 && 0 < r.y + r.h) return i;
  }
  return 0;
}

// x stays 0, so a point's x equals the root pixel x; only the primary's bottom edge, p.y + p.h,
// sets the vertical origin.
XRect points_origin(const XRect& primary) { return {0, primary.y, primary.w, primary.h}; }

NRect to_native(const XRect& r, const XRect& p) {
  // Example with primary {0, 0, 1920, 1080}: rect {100, 200, 300, 400} becomes x 100, y 1080 - 600
  // = 480, and to_x11 gives back y 1080 - 480 - 400 = 200.
  return {double(r.x - p.x), double((p.y + p.h) - (r.y + r.h)), double(r.w), double(r.h)};
}

XRect to_x11(const NRect& r, const XRect& p) {
  // Sizes are rounded and held to at least one pixel.
  long w = std::max(1L, std::lround(r.w));
  long h = std::max(1L, std::lround(r.h));
  long x = std::lround(r.x) + p.x;
  long y = (p.y + p.h) - std::lround(r.y) - h;
  return {x, y, w, h};
}

NPoint point_to_native(long x, long y, const XRect& p) { return {double(x - p.x), double((p.y + p.h) - y)}; }

std::vector<ScreenGeom> screens_from(const std::vector<Monitor>& monitors, const std::optional<XRect>& workarea) {
  std::vector<ScreenGeom> out;
  auto pi = primary_index(monitors);
  if (!pi) return out;
  const XRect p = points_origin(monitors[*pi].r);
  auto visible = [&](const XRect& m) {
    if (!workarea) return m;
    long x0 = std::max(m.x, workarea->x), y0 = std::max(m.y, workarea->y);
    long x1 = std::min(m.x + m.w, workarea->x + workarea->w), y1 = std::min(m.y + m.h, workarea->y + workarea->h);
    if (x1 <= x0 || y1 <= y0) return m;
    return XRect{x0, y0, x1 - x0, y1 - y0};
  };
  auto add = [&](const XRect& m) { out.push_back({to_native(m, p), to_native(visible(m), p), 1.0}); };
  add(monitors[*pi].r);
  for (std::size_t i = 0; i < monitors.size(); ++i) {
    if (i != *pi) add(monitors[i].r);
  }
  return out;
}

}  // namespace bkl_sys::system

#pragma once
// Between X11's root-window pixels (top-left origin) and the interface's points (bottom-left
// origin: the root window's left edge, the primary screen's bottom edge); one point is one pixel
// (X11 has no per-monitor scale). The toolkit places windows by root pixels, so a point's x is the
// root's wherever the primary lies: a primary right of another monitor starts at x > 0.
#include <optional>
#include <vector>

#include "bkl_sys/system/platform.hpp"

namespace bkl_sys::system {

// A rectangle in root-window pixels.
struct XRect {
  long x{0}, y{0}, w{0}, h{0};
  bool operator==(const XRect&) const = default;
};

struct Monitor {
  XRect r{};
  bool primary{false};
};

// The primary monitor: the one flagged primary, else the one holding (0, 0), else the first;
// none without monitors.
std::optional<std::size_t> primary_index(const std::vector<Monitor>& monitors);

// The screens, primary first, each visible frame being the monitor within the work area (the
// whole monitor without one, or when they do not meet).
std::vector<ScreenGeom> screens_from(const std::vector<Monitor>& monitors, const std::optional<XRect>& workarea);

// The rectangle the conversions below measure from, given the primary monitor's.
XRect points_origin(const XRect& primary);

NRect to_native(const XRect& r, const XRect& origin);
XRect to_x11(const NRect& r, const XRect& origin);
NPoint point_to_native(long x, long y, const XRect& origin);

}  // namespace bkl_sys::system

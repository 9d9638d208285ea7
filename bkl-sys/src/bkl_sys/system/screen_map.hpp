#pragma once
// Between X11's root-window pixels (top-left origin) and the interface's points (bottom-left
// origin at the primary screen's bottom-left corner); one point is one pixel (X11 has no
// per-monitor scale).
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

NRect to_native(const XRect& r, const XRect& primary);
XRect to_x11(const NRect& r, const XRect& primary);
NPoint point_to_native(long x, long y, const XRect& primary);

}  // namespace bkl_sys::system

#pragma once
// Every timed motion of the application: one duration table by motion kind, and the native
// window animations (fly in, fly out, slide) driven by a 60 Hz timer with a quadratic
// ease-in-out. Motion is off when the desktop asks for reduced motion or BKL_MOTION is "0":
// every duration is then zero and every animation jumps to its end.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "bkl_platform_mac/windows.hpp"

namespace bkl_platform_mac {

enum class MotionKind : std::uint8_t {
  ChromeHover = 0,
  ControlFast = 1,
  PanelSlide = 2,
  Fast = 3,
  Collapse = 4,
  Spare = 5,
  SpringIn = 6,
  SpringOut = 7,
};

}  // namespace bkl_platform_mac

namespace bkl_platform_mac::motion {

using NRect = bkl_sys::system::NRect;

// The desktop's reduce-motion setting as last read (main thread writes it).
extern std::atomic<bool> REDUCED;
extern std::atomic<bool> INSTALLED;

namespace motion_frozen {
// Whether BKL_MOTION froze motion for the run; read once, on first use.
bool frozen();
// The decision on the probe's value: exactly "0" freezes.
bool frozen_from(const std::optional<std::string>& value);
}  // namespace motion_frozen

bool motion_off();

// The table, in its three forms.
std::uint32_t table_ms(MotionKind kind);
std::chrono::nanoseconds duration_for(MotionKind kind);
std::uint32_t duration_ms_for(MotionKind kind);
double duration_ms_f64(MotionKind kind);

// A rectangle in points with a top-left origin, measured against the primary screen.
struct TopLeftRect {
  double x{0}, y{0}, width{0}, height{0};
};

// The quadratic ease-in-out of progress t in [0, 1].
double ease(double t);
// from + (to - from) * k, component by component.
NRect lerp(NRect from, NRect to, double k);
// The native frame of a top-left rectangle under a top edge H.
NRect to_native(TopLeftRect r, double top_edge);

// Runs `action` with every window titled exactly `title` and the top edge for the coordinate
// flip; false when none matched (or off the main thread), else the last action's result.
bool with_window_by_title(Sys& sys, std::string_view title, const std::function<bool(WinId, double)>& action);

bool spring_in_by_title(Sys& sys, std::string_view title, TopLeftRect target, MotionKind kind, double dx, double dy);
bool spring_out_by_title(Sys& sys, std::string_view title, TopLeftRect target, MotionKind kind, double dx, double dy);
bool animate_frame_by_title(Sys& sys, std::string_view title, MotionKind kind, double x, double y, double width,
                            double height);
// Slides the window's top-left from where it is to (x, y) over the kind's duration, while it
// shows at the larger of its size and (width, height), so that its content slides in or out
// whole; the smaller size is given up with the first step that moves it, or taken with the last.
// It grows only together with a move: a window manager pulls a window that grows where it stands
// across the screen's edge back onto the screen (openbox then showed a panel opening from that
// edge whole and inside the screen for a moment, before its slide began at the edge).
bool slide_frame_by_title(Sys& sys, std::string_view title, MotionKind kind, double x, double y, double width,
                          double height);
// Ends the window's slide at once at its last frame, whose timer might otherwise take its last
// step a frame after the caller's own clock said the slide was over; nothing when none runs.
bool finish_slide_by_title(Sys& sys, std::string_view title);
bool reset_window_by_title(Sys& sys, std::string_view title, TopLeftRect rect, double alpha);
// The frame of such a slide the eased share k of the way from `from` to `to` (native frames).
NRect slide_step(NRect from, NRect to, double k);
// The primitive: frames in native coordinates.
void animate_window_props(Sys& sys, WinId w, NRect from, NRect to, MotionKind kind, double a0, double a1);

// Once per flag: reads the reduce-motion setting and observes its changes.
void install(Sys& sys, std::atomic<bool>& installed = INSTALLED);

}  // namespace bkl_platform_mac::motion

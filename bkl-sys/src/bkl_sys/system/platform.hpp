#pragma once
// The one system interface: what the window services, the hot spot, motion and the tool runners
// ask of the desktop. Every function is one native operation with no policy of its own, so the
// callers' rules can be tested against the recording fake (fake.hpp).
//
// Values keep the macOS model the callers are written in: window levels (0 normal, 3 floating,
// 25 status: above the floating windows and placed exactly where it is asked),
// collection-behaviour bits (0x1 all desktops, 0x100 full-screen auxiliary), style-mask bits
// (0x80 non-activating), activation policies (0 regular, 1 accessory) and points with a
// bottom-left origin where the primary screen's bottom-left corner is (0, 0). A back end maps
// them onto its own system.
//
// Creating the Linux implementation (library bkl_sys_linux, header "bkl_sys_linux/x11_platform.hpp"):
// the composition root makes one `X11Platform` on the main thread, after the GUI toolkit has
// opened its windows' display, giving it the toolkit's window list:
//
//     auto sys = bkl_sys::linux_x11::X11Platform::open({
//         .windows = [] { return bkl_gui::native::x11_window_ids(); }});
//     if (!sys) ...                      // no X display: report and stop
//     // hand `**sys` (a bkl_sys::system::Platform&) down to every part that needs it;
//     // call `pump()` at the start of every frame and ask for the next frame by
//     // `next_deadline()` while a timer runs.
//
// There is no process-wide instance: whoever needs the system takes a `Platform&`.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace bkl_sys::system {

// A window of this application. Linux: the X11 window id; fake: 1, 2, 3 ...
using WinId = std::uint64_t;

// Points, bottom-left origin of the global screen space (primary screen at (0, 0)).
struct NRect {
  double x{0}, y{0}, w{0}, h{0};
  bool operator==(const NRect&) const = default;
};
struct NPoint {
  double x{0}, y{0};
  bool operator==(const NPoint&) const = default;
};

// A vertical stretch of a screen's side: x, and the bottom and top of the stretch.
struct NEdge {
  double x{0}, bottom{0}, top{0};
  bool operator==(const NEdge&) const = default;
};

// What a pointer watch's caller needs next (see Platform::watch_pointer).
struct PointerNeed {
  // Moves within this time may wait, to be told as one after it.
  std::chrono::milliseconds quiet{0};
  // When set, a push against this side of the screen is news at once. A system that can see such
  // a push itself, without changing where the pointer may go, lets the other moves wait `rest`
  // in place of `quiet`, to be told as one after it; one that cannot waits `quiet` as above.
  std::optional<NEdge> push_edge{};
  std::chrono::milliseconds rest{0};
  bool operator==(const PointerNeed&) const = default;
};

// One screen: its frame, the part of it not taken by panels and docks, and pixels per point.
struct ScreenGeom {
  NRect frame{};
  NRect visible{};
  double scale{1.0};
  bool operator==(const ScreenGeom&) const = default;
};

// The corner rounding of a window's content.
struct Layer {
  double corner_radius{0};
  bool masks_to_bounds{false};
  bool operator==(const Layer&) const = default;
};

// macOS values kept by the interface.
inline constexpr std::int64_t LEVEL_NORMAL = 0;
inline constexpr std::int64_t LEVEL_FLOATING = 3;
inline constexpr std::int64_t LEVEL_STATUS = 25;
inline constexpr std::uint64_t BEHAVIOR_ALL_SPACES = 0x1;
inline constexpr std::uint64_t BEHAVIOR_FULLSCREEN_AUX = 0x100;
inline constexpr std::uint64_t STYLE_NONACTIVATING = 0x80;
inline constexpr int POLICY_REGULAR = 0;
inline constexpr int POLICY_ACCESSORY = 1;

// The outcome of one tool run.
struct ToolResult {
  bool launched{false};       // false: the program could not be started (launch_error says why)
  std::string launch_error{};
  bool success{false};        // exited with status 0
  int exit_code{-1};          // exit status, or -signal when killed by a signal
  bool timed_out{false};
  std::string out{};
  std::string err{};
};

using Steady = std::chrono::steady_clock;

class Platform {
 public:
  virtual ~Platform() = default;

  // [SECTION] Threads and time (any thread)
  virtual bool is_main_thread() = 0;
  virtual Steady::time_point steady_now() = 0;

  // [SECTION] Windows (main thread)
  // The application's windows in their creation order.
  virtual std::vector<WinId> app_windows() = 0;
  virtual std::string title(WinId w) = 0;
  virtual void set_title(WinId w, std::string_view title) = 0;
  virtual std::int64_t window_number(WinId w) = 0;
  virtual bool is_visible(WinId w) = 0;
  virtual bool is_key(WinId w) = 0;
  virtual bool in_live_resize(WinId w) = 0;
  virtual void activate_ignoring_other_apps() = 0;
  virtual void make_key_and_order_front(WinId w) = 0;
  // When `w` holds the keyboard: gives it back to the window that held it before `w` took it (one
  // of ours still shown that takes the keyboard, else another program's). Called as `w` closes or
  // folds away, so the keyboard never stays in, or falls to, a window the user does not see.
  virtual void give_back_key(WinId w) = 0;
  // Whether the window manager may give the window the keyboard of its own accord (on a click, or
  // when another window closes); asking for it with make_key_and_order_front turns this on.
  virtual void set_accepts_key(WinId w, bool on) = 0;
  virtual void order_front_regardless(WinId w) = 0;
  virtual void order_out(WinId w) = 0;
  virtual NRect frame(WinId w) = 0;
  virtual void set_frame(WinId w, NRect frame) = 0;
  virtual void set_frame_origin(WinId w, NPoint origin) = 0;
  virtual double alpha(WinId w) = 0;
  virtual void set_alpha(WinId w, double alpha) = 0;
  virtual std::int64_t level(WinId w) = 0;
  virtual void set_level(WinId w, std::int64_t level) = 0;
  virtual std::uint64_t collection_behavior(WinId w) = 0;
  virtual void set_collection_behavior(WinId w, std::uint64_t bits) = 0;
  virtual std::uint64_t style_mask(WinId w) = 0;
  virtual void set_style_mask(WinId w, std::uint64_t bits) = 0;
  virtual std::uint64_t sharing_type(WinId w) = 0;
  virtual void set_sharing_type(WinId w, std::uint64_t type) = 0;
  virtual bool is_opaque(WinId w) = 0;
  // Not opaque, with a clear background.
  virtual void make_clear(WinId w) = 0;
  virtual bool has_shadow(WinId w) = 0;
  virtual void set_has_shadow(WinId w, bool on) = 0;
  // None when the window's content has no layer to round.
  virtual std::optional<Layer> content_layer(WinId w) = 0;
  virtual void set_content_layer(WinId w, Layer layer) = 0;

  // [SECTION] Application
  virtual int activation_policy() = 0;
  virtual void set_activation_policy(int policy) = 0;
  // False (and nothing changed) when the bytes are not a decodable image.
  virtual bool set_app_icon_png(std::span<const std::uint8_t> png) = 0;

  // [SECTION] Screens and pointer (any thread)
  // Primary screen first.
  virtual std::vector<ScreenGeom> screens() = 0;
  virtual NPoint mouse_location() = 0;
  // Calls `moved` on a thread of the platform's own once at the start and then whenever the
  // pointer moved, so no one polls it. `moved` answers what news of the pointer the caller needs
  // next: how long it can do without (the time the pointer needs at least to reach what the
  // caller watches for), moves within that time told as one after it; and a push against one
  // side of the screen, told at once. False (and `moved` never called) where the system cannot
  // report motion; the caller then samples mouse_location() itself. Once per process.
  virtual bool watch_pointer(std::function<PointerNeed()> moved) = 0;

  // [SECTION] Settings, observers and timers (main thread; run by pump)
  virtual bool reduce_motion() = 0;
  virtual void on_reduce_motion_changed(std::function<void()> observer) = 0;
  virtual void on_screen_parameters_changed(std::function<void()> observer) = 0;
  // Calls `tick` every `interval` from pump() until it returns false.
  virtual void schedule_repeating(std::chrono::nanoseconds interval, std::function<bool()> tick) = 0;
  // Delivers the system's news (observers) and runs due timers; the start of every frame.
  virtual void pump() = 0;
  // When the next timer is due, if one runs: the frame loop asks for a frame by then.
  virtual std::optional<Steady::time_point> next_deadline() = 0;

  // [SECTION] Child processes (any thread)
  // Runs a tool by its macOS name with the arguments, waits, and captures both outputs.
  virtual ToolResult run_tool(std::string_view tool, const std::vector<std::string>& args) = 0;
  // Starts a tool without waiting; the error text when it could not be started.
  virtual std::optional<std::string> spawn_detached(std::string_view tool, const std::vector<std::string>& args) = 0;
};

}  // namespace bkl_sys::system

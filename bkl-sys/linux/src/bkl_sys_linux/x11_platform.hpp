#pragma once
// The system interface on Linux/X11. It works on the application's windows by their X11 ids
// through connections of its own (one for the main thread, one for pointer reads from any
// thread), so it coexists with the toolkit that made the windows.
//
// It keeps a mirror of every window's title, geometry, map state and desktop states, fed by the
// server's events in pump(), and remembers what it last applied: reads cost no X request, and a
// frame of window services over unchanged windows sends none.
//
// Create it once, on the main thread, in the composition root (see bkl_sys/system/platform.hpp):
//     auto sys = X11Platform::open({.windows = [] { return bkl_gui::native::x11_window_ids(); }});
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bkl_core/result.hpp"
#include "bkl_sys_linux/fd_wake.hpp"
#include "bkl_sys_linux/pointer_watch.hpp"
#include "bkl_sys/system/platform.hpp"
#include "bkl_sys/system/screen_map.hpp"

namespace bkl_sys::linux_x11 {

using system::Layer;
using system::NPoint;
using system::PointerNeed;
using system::NRect;
using system::ScreenGeom;
using system::Steady;
using system::ToolResult;
using system::WinId;

struct X11Options {
  // The application's windows in creation order (the toolkit's list); main thread.
  std::function<std::vector<unsigned long>()> windows{};
  // The display to open; the DISPLAY variable when empty.
  std::string display_name{};
  // Tool names (the macOS names callers use) to the argv prefix that runs them here.
  std::map<std::string, std::vector<std::string>, std::less<>> tools{};
  // Kills a tool that runs longer; none waits for it however long it takes.
  std::optional<std::chrono::milliseconds> tool_time_limit{};
};

class X11Platform final : public system::Platform {
 public:
  [[nodiscard]] static bkl_core::Result<std::unique_ptr<X11Platform>> open(X11Options options);
  ~X11Platform() override;
  X11Platform(const X11Platform&) = delete;
  X11Platform& operator=(const X11Platform&) = delete;

  // The serial of the next request on the main connection: the difference of two readings is
  // the number of X requests sent in between.
  std::uint64_t next_request_serial();
  // Errors the server reported for our requests so far (a window closed under us, say), after a
  // round trip that brings in those still on their way.
  std::uint64_t x_errors();
  // Whether a window manager (EWMH) runs.
  bool window_manager_running() const;

  bool is_main_thread() override;
  Steady::time_point steady_now() override { return Steady::now(); }
  std::vector<WinId> app_windows() override;
  std::string title(WinId w) override;
  void set_title(WinId w, std::string_view title) override;
  std::int64_t window_number(WinId w) override { return std::int64_t(w); }
  bool is_visible(WinId w) override;
  bool is_key(WinId w) override;
  bool in_live_resize(WinId w) override;
  void activate_ignoring_other_apps() override {}
  void make_key_and_order_front(WinId w) override;
  void give_back_key(WinId w) override { give_back_key_at(w, 0); }
  // give_back_key for the user's press or key of server time `time` (0: none known). False when
  // the keyboard stays in the window, there being no other window to give it to.
  bool give_back_key_at(WinId w, unsigned long time);
  // Whether the keyboard last given back is on the window it went to, and the window manager
  // says so too (having done by then whatever our windows asked of it before).
  bool give_back_settled();
  void set_accepts_key(WinId w, bool on) override;
  void order_front_regardless(WinId w) override;
  void order_out(WinId w) override;
  NRect frame(WinId w) override;
  void set_frame(WinId w, NRect frame) override;
  void set_frame_origin(WinId w, NPoint origin) override;
  double alpha(WinId w) override;
  void set_alpha(WinId w, double alpha) override;
  std::int64_t level(WinId w) override;
  void set_level(WinId w, std::int64_t level) override;
  std::uint64_t collection_behavior(WinId w) override;
  void set_collection_behavior(WinId w, std::uint64_t bits) override;
  std::uint64_t style_mask(WinId w) override;
  void set_style_mask(WinId w, std::uint64_t bits) override;
  std::uint64_t sharing_type(WinId w) override;
  void set_sharing_type(WinId w, std::uint64_t type) override;
  bool is_opaque(WinId w) override;
  void make_clear(WinId w) override;
  bool has_shadow(WinId w) override;
  void set_has_shadow(WinId w, bool on) override;
  std::optional<Layer> content_layer(WinId w) override;
  void set_content_layer(WinId w, Layer layer) override;
  int activation_policy() override { return policy_; }
  void set_activation_policy(int policy) override { policy_ = policy; }
  bool set_app_icon_png(std::span<const std::uint8_t> png) override;
  std::vector<ScreenGeom> screens() override;
  NPoint mouse_location() override;
  bool watch_pointer(std::function<PointerNeed()> moved) override;
  bool reduce_motion() override { return reduce_; }
  void on_reduce_motion_changed(std::function<void()> observer) override;
  void on_screen_parameters_changed(std::function<void()> observer) override;
  void schedule_repeating(std::chrono::nanoseconds interval, std::function<bool()> tick) override;
  void pump() override;
  std::optional<Steady::time_point> next_deadline() override;
  // Calls `wake` from a thread of its own when the server sends this connection an event (the
  // active window, a window's place, the keyboard moving), once until the next pump, so the
  // loop, which sleeps until it has work, pumps at once.
  void wake_on_events(std::function<void()> wake);
  // Events already read off the connection (by a request's reply) and not yet pumped: the
  // connection is not readable for them, so the loop is to pump again without waiting.
  bool events_waiting() const;
  // A give-back or a grant of the keyboard is held for a while: each pump looks where the
  // keyboard is, so the loop pumps at its busy pace meanwhile.
  bool holding_focus() const;
  ToolResult run_tool(std::string_view tool, const std::vector<std::string>& args) override;
  std::optional<std::string> spawn_detached(std::string_view tool, const std::vector<std::string>& args) override;

  struct State;  // the X11 side (x11_platform.cpp)

 private:
  X11Platform() = default;
  // Hands a finished icon to every window.
  void take_icon();

  std::unique_ptr<State> s_{};
  X11Options options_{};
  std::thread::id main_{};
  int policy_{0};
  bool reduce_{false};
  std::vector<std::function<void()>> reduce_observers_{};
  std::vector<std::function<void()>> screen_observers_{};
  struct Timer {
    std::chrono::nanoseconds interval;
    Steady::time_point next;
    std::function<bool()> tick;
  };
  std::vector<Timer> timers_{};
  // Screens are read by the hot-spot sampler too.
  mutable std::mutex screens_mutex_{};
  std::vector<ScreenGeom> screens_{};
  // What points are measured from (the root's left edge, the primary's bottom edge).
  system::XRect origin_{};
  // The pointer's connections, one for each thread that reads it: a thread that meets a lost
  // server inside its read (and waits there for the main thread to write the notes) holds nothing
  // the main thread then waits for. The lock guards the map only, never a request.
  std::mutex pointer_mutex_{};
  std::map<std::thread::id, void*> pointer_displays_{};

  // Declared last, so their threads stop before the rest of the platform goes.
  std::unique_ptr<PointerWatch> pointer_watch_{};
  std::unique_ptr<linux_fd::FdWake> event_watch_{};

  void refresh_screens();
  void read_reduce_motion(bool notify);
  void handle_events();
  // Gives the keyboard back once more when the window manager left it on nothing after a give-back.
  void keep_given_back();
  // Asks once more for the keyboard a window of ours was granted when the window manager hands
  // it to another window of ours a moment later without a newer action of the user.
  void keep_granted();
  // Reads the server's events until `done` holds or 250 ms have passed.
  void wait_until(const std::function<bool()>& done);
  friend struct State;
};

}  // namespace bkl_sys::linux_x11

#pragma once
// The recording fake of the system interface, for tests: a window table in array order, a call
// log with one line per write or action ("set_level #2 3"), counters of reads, a manual clock,
// timers fired by hand, scripted screens, pointer, settings and tools.
#include <atomic>
#include <list>
#include <map>
#include <mutex>
#include <thread>

#include "bkl_sys/system/platform.hpp"

namespace bkl_sys::system {

struct FakeWindow {
  WinId id{0};
  std::int64_t number{0};  // differs from the id on purpose
  std::string title{};
  bool visible{true};
  bool key{false};
  bool becomes_key{true};  // whether make_key_and_order_front makes it key
  bool live_resize{false};
  NRect frame{};
  double alpha{1.0};
  std::int64_t level{0};
  std::uint64_t behavior{0};
  std::uint64_t style{0};
  std::uint64_t sharing{1};
  bool opaque{true};
  bool shadow{true};
  std::optional<Layer> layer{Layer{}};
};

class FakePlatform final : public Platform {
 public:
  FakePlatform();

  // [SECTION] The script
  // Appends a window (number = 100 + id) and returns it for further setup.
  FakeWindow& add_window(std::string title);
  FakeWindow& window(WinId id);
  void remove_window(WinId id);
  // A list, so references from add_window stay valid while windows come and go.
  std::list<FakeWindow>& windows() { return windows_; }
  void set_screens(std::vector<ScreenGeom> s);
  // Moves the pointer; a pointer watch hears of it, as the system's would.
  void set_mouse(NPoint p);
  // Moves the pointer without a pointer watch hearing of it yet (a watch waiting out a rest).
  void put_mouse(NPoint p);
  // The thread that counts as main (the creating thread by default).
  void set_main_thread(std::thread::id id) { main_ = id; }
  void advance(std::chrono::nanoseconds d) { now_ += d; }
  void set_reduce_motion(bool on, bool notify);
  void fire_screen_change();
  // Runs every timer once per call, as the main run loop would at its interval.
  void fire_timers();
  std::size_t timer_count() const { return timers_.size(); }
  // Scripted tools by name; an unscripted one does not launch.
  std::map<std::string, std::function<ToolResult(const std::vector<std::string>&)>, std::less<>> tools;

  // [SECTION] What happened
  std::vector<std::string> log;   // writes and actions, in order
  int reads(std::string_view name) const;  // calls of one getter
  void clear_log();
  bool icon_set{false};

  // [SECTION] Platform
  bool is_main_thread() override;
  Steady::time_point steady_now() override { return now_; }
  std::vector<WinId> app_windows() override;
  std::string title(WinId w) override;
  void set_title(WinId w, std::string_view title) override;
  std::int64_t window_number(WinId w) override;
  bool is_visible(WinId w) override;
  bool is_key(WinId w) override;
  bool in_live_resize(WinId w) override;
  void activate_ignoring_other_apps() override;
  void make_key_and_order_front(WinId w) override;
  void give_back_key(WinId w) override;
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
  void set_activation_policy(int policy) override;
  bool set_app_icon_png(std::span<const std::uint8_t> png) override;
  std::vector<ScreenGeom> screens() override;
  NPoint mouse_location() override;
  bool watch_pointer(std::function<PointerNeed()> moved) override;
  bool reduce_motion() override;
  void on_reduce_motion_changed(std::function<void()> observer) override;
  void on_screen_parameters_changed(std::function<void()> observer) override;
  void schedule_repeating(std::chrono::nanoseconds interval, std::function<bool()> tick) override;
  void pump() override {}
  std::optional<Steady::time_point> next_deadline() override;
  ToolResult run_tool(std::string_view tool, const std::vector<std::string>& args) override;
  std::optional<std::string> spawn_detached(std::string_view tool, const std::vector<std::string>& args) override;

 private:
  FakeWindow* find(WinId id);
  void note(std::string line);
  void count(std::string_view name);

  std::list<FakeWindow> windows_{};
  WinId next_id_{1};
  std::thread::id main_{};
  Steady::time_point now_{Steady::time_point{} + std::chrono::hours(1)};
  int policy_{0};
  // Screens and the pointer may be read by a sampler thread.
  mutable std::mutex shared_{};
  std::vector<ScreenGeom> screens_{};
  NPoint mouse_{};
  std::function<PointerNeed()> pointer_watch_{};
  bool reduce_{false};
  std::vector<std::function<void()>> reduce_observers_{};
  std::vector<std::function<void()>> screen_observers_{};
  struct Timer {
    std::chrono::nanoseconds interval;
    std::function<bool()> tick;
  };
  std::vector<Timer> timers_{};
  mutable std::mutex counts_mutex_{};
  std::map<std::string, int, std::less<>> reads_{};
};

}  // namespace bkl_sys::system

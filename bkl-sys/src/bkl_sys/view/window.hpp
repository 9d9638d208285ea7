#pragma once
// Windows and the application: the registry of windows by title (filled by the GUI toolkit with
// its native windows), the key window, first responders, local event monitors and the dispatch
// of events to monitors, native views and the toolkit.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bkl_sys/text/notification_center.hpp"
#include "bkl_sys/text/undo_manager.hpp"
#include "bkl_sys/view/event.hpp"
#include "bkl_sys/view/menu.hpp"
#include "bkl_sys/view/view.hpp"

namespace bkl_sys {

struct Window {
  std::string title{};
  uint64_t number{0};
  Rect frame{};  // on the screen, bottom-left origin; the content fills it
  double backing_scale_factor{1};
  ViewPtr content_view{};
  View* first_responder{nullptr};  // null: the window itself
  bool key{false};
  UndoManager undo_manager{};
  // Asks the toolkit to draw the window again; may be called from any thread.
  std::function<void()> repaint_hook{};
  std::atomic<uint64_t> repaint_requests{0};
  // Events that no native view takes go to the toolkit.
  std::function<void(const Event&)> toolkit_sink{};
  void* native_handle{nullptr};
  View* mouse_capture{nullptr};  // the native view that took the last mouse-down

  Window() = default;
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;
  // Views that outlive the window (held by their owners) no longer point at it.
  ~Window();
};

using WindowPtr = std::shared_ptr<Window>;

// A window with a flipped content view filling it.
WindowPtr make_window(std::string title, Rect frame);
double window_content_height(const Window& w);
void set_content_view(Window& w, const ViewPtr& v);
// Refuses (false) a view that is not in this window or does not accept; null makes the window
// itself the first responder.
bool make_first_responder(Window& w, View* v);
void request_repaint(Window& w);
Point convert_to_screen(const Window& w, Point p);
Point convert_from_screen(const Window& w, Point p);

// The application's menus: the main menu, the help menu, and the language and once-flag of the
// menus the platform layer built into it. Main thread.
struct MenuBar {
  std::mutex mu{};
  std::shared_ptr<Menu> main{};
  std::shared_ptr<Menu> help{};
  std::string installed_locale{};
  bool edit_installed{false};
};

class Application {
 public:
  using Monitor = std::function<std::optional<Event>(const Event&)>;

  // Posts to the process's notification centre.
  Application();
  // Posts to the given centre, which must outlive the application.
  explicit Application(NotificationCenter& center);
  // The process's application (`Services::process()`).
  static Application& shared();

  bool is_main_thread() const { return std::this_thread::get_id() == main_thread_; }
  void set_main_thread() { main_thread_ = std::this_thread::get_id(); }

  // The registry: the toolkit adds its native windows here, and the editor finds them by title.
  void add_window(const WindowPtr& w);
  void remove_window(const Window& w);
  std::vector<WindowPtr> windows() const;
  WindowPtr window_by_title(std::string_view title) const;
  WindowPtr window_by_number(uint64_t number) const;
  Window* key_window() const;
  // Key changes are announced through queued notifications, never inside the caller's code.
  void make_key_and_order_front(Window& w);
  void resign_key(Window& w);
  void activate_ignoring_other_apps() { active_ = true; }
  bool is_active() const { return active_; }

  uint64_t add_local_monitor(uint64_t mask, Monitor fn);
  // Monitors first, in installation order (a monitor may swallow or replace the event); then the
  // first responder for keys and text, the native view under the pointer for mouse-downs (which
  // keeps the following drags and the mouse-up), and the toolkit for the rest.
  void send_event(Event e);

  // A key-down that no monitor took is offered to the main menu's key equivalents first.
  MenuBar& menu_bar() { return menu_bar_; }

  NotificationCenter& notifications() { return *center_; }
  void set_notification_center(NotificationCenter& c) { center_ = &c; }
  // Posts the will-terminate notification synchronously: the shell calls it on quit.
  void post_will_terminate();

 private:
  void dispatch(Event& e, Window* w);

  std::thread::id main_thread_{};
  mutable std::mutex mu_{};
  std::vector<WindowPtr> windows_{};
  struct MonitorEntry {
    uint64_t token;
    uint64_t mask;
    std::shared_ptr<Monitor> fn;
  };
  std::vector<MonitorEntry> monitors_{};
  uint64_t next_token_{1};
  uint64_t next_window_number_{1};
  bool active_{false};
  // The window whose swallowed key may still send its own text: the very next event, if it is
  // text typed (not committed by an input method) in that window, goes with the key. Any other
  // event ends the wait.
  std::optional<Window*> swallowed_key_{};
  NotificationCenter* center_{&NotificationCenter::default_center()};
  MenuBar menu_bar_{};
};

}  // namespace bkl_sys

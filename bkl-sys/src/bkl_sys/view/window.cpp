/*
 * Keeps windows, their content views and first responders, and routes each event from the
 * application to one window. The window functions set the content view and re-point every view in
 * it at the window, choose a first responder inside that tree and count repaint requests.
 * Application holds the window registry, key state and local monitors under one mutex. send_event
 * runs the monitors, then the main menu's key equivalents, then dispatch, which picks a view by
 * first responder, hit test or mouse capture before falling back to the window's toolkit sink. Key
 * changes are announced through the notification centre.
 */
#include "bkl_sys/view/window.hpp"

#include "bkl_sys/text/text_view.hpp"

#include <algorithm>
#include <utility>

namespace bkl_sys {

Window::~Window() {
  if (content_view) set_window_recursive(*content_view, nullptr);
}

WindowPtr make_window(std::string title, Rect frame) {
  auto w = std::make_shared<Window>();
  w->title = std::move(title);
  w->frame = frame;
  // The content view starts at origin zero with the frame's size, so it covers the window in
  // window coordinates; set_content_view wires it in the same way as any later replacement.
  set_content_view(*w, make_view(Rect{0, 0, frame.width, frame.height}, true));
  return w;
}

// The content fills the frame, so its height is the frame's height with nothing taken off.
double window_content_height(const Window& w) { return w.frame.height; }

void set_content_view(Window& w, const ViewPtr& v) {
  // The old tree is detached before the new one is stored. The first responder is cleared because
  // it may point into the old tree; without that, focus would stay on a view this window no longer
  // shows.
  if (w.content_view) set_window_recursive(*w.content_view, nullptr);
  w.content_view = v;
  w.first_responder = nullptr;
  if (v) set_window_recursive(*v, &w);
}

bool make_first_responder(Window& w, View* v) {
  if (!v) {
    w.first_responder = nullptr;
    return true;
  }
  // A view is accepted only if it already points at this window and sits under the current content
  // view, so a pointer left over from an old tree is refused.
  if (v->window != &w || !w.content_view || !is_descendant_of(*v, *w.content_view)) return false;
  // The content view itself is accepted even when its flag is off; dispatch relies on this to move
  // focus back to the content after toolkit clicks.
  if (!v->accepts_first_responder && v != w.content_view.get()) return false;
  w.first_responder = v;
  return true;
}

void request_repaint(Window& w) {
  // Relaxed ordering: the counter publishes nothing beyond its own count. The hook then runs on
  // the caller's thread.
  w.repaint_requests.fetch_add(1, std::memory_order_relaxed);
  if (w.repaint_hook) w.repaint_hook();
}

// Window points are offsets from the frame origin, so conversion is a plain shift with no flip; a
// frame at (100, 50) maps (10, 20) to (110, 70).
Point convert_to_screen(const Window& w, Point p) { return Point{w.frame.x + p.x, w.frame.y + p.y}; }

Point convert_from_screen(const Window& w, Point p) { return Point{p.x - w.frame.x, p.y - w.frame.y}; }

Application::Application() : main_thread_(std::this_thread::get_id()) {}

Application::Application(NotificationCenter& center) : main_thread_(std::this_thread::get_id()), center_(&center) {}

void Application::add_window(const WindowPtr& w) {
  std::lock_guard lock(mu_);
  // Adding a window that is already present does nothing. A number is assigned only while it is
  // still 0, counting up from 1, so a preset number is kept and no registered window has number 0.
  if (std::find(windows_.begin(), windows_.end(), w) != windows_.end()) return;
  if (w->number == 0) w->number = next_window_number_++;
  windows_.push_back(w);
}

void Application::remove_window(const Window& w) {
  std::lock_guard lock(mu_);
  std::erase_if(windows_, [&](const WindowPtr& p) { return p.get() == &w; });
}

// Returns a copy so callers can iterate without holding mu_.
std::vector<WindowPtr> Application::windows() const {
  std::lock_guard lock(mu_);
  return windows_;
}

WindowPtr Application::window_by_title(std::string_view title) const {
  std::lock_guard lock(mu_);
  for (const auto& w : windows_) {
    if (w->title == title) return w;
  }
  return nullptr;
}

WindowPtr Application::window_by_number(uint64_t number) const {
  std::lock_guard lock(mu_);
  for (const auto& w : windows_) {
    if (w->number == number) return w;
  }
  return nullptr;
}

Window* Application::key_window() const {
  std::lock_guard lock(mu_);
  for (const auto& w : windows_) {
    if (w->key) return w.get();
  }
  return nullptr;
}

void Application::make_key_and_order_front(Window& w) {
  // Other key windows are cleared under the lock, but notifications are posted only after it is
  // released, so observers that call back into the registry do not block on mu_.
  std::vector<Window*> resigned;
  {
    std::lock_guard lock(mu_);
    for (const auto& o : windows_) {
      if (o.get() != &w && o->key) {
        o->key = false;
        resigned.push_back(o.get());
      }
    }
    if (w.key) return;
    w.key = true;
  }
  for (Window* o : resigned) center_->post_queued({std::string(WINDOW_DID_RESIGN_KEY), o, {}});
  center_->post_queued({std::string(WINDOW_DID_BECOME_KEY), &w, {}});
}

void Application::resign_key(Window& w) {
  {
    std::lock_guard lock(mu_);
    if (!w.key) return;
    w.key = false;
  }
  center_->post_queued({std::string(WINDOW_DID_RESIGN_KEY), &w, {}});
}

uint64_t Application::add_local_monitor(uint64_t mask, Monitor fn) {
  std::lock_guard lock(mu_);
  // The monitor is boxed in a shared_ptr so send_event's copy of the list shares each function
  // instead of copying it. Tokens start at 1 and grow by one.
  monitors_.push_back(MonitorEntry{next_token_, mask, std::make_shared<Monitor>(std::move(fn))});
  return next_token_++;
}

void Application::send_event(Event e) {
  // The monitor list is copied under the lock and run without it, so a monitor may add monitors or
  // query windows. window_by_number and key_window take mu_ themselves, which is why the lock is
  // released before them.
  std::vector<MonitorEntry> monitors;
  {
    std::lock_guard lock(mu_);
    monitors = monitors_;
  }
  // The target window comes from the event's pointer, else its number, else, for keys and text
  // only, the key window. An event with none of these is dropped after the monitors have run.
  if (!e.window && e.window_number) {
    if (auto w = window_by_number(e.window_number)) e.window = w.get();
  }
  if (!e.window && (e.is_key() || e.is_text())) e.window = key_window();
  // A key's own text comes as the event right after the key, in its window. An input method's
  // commit is never a key's text, even when it follows a swallowed key.
  const std::optional<Window*> swallowed = std::exchange(swallowed_key_, std::nullopt);
  // The exchange clears the wait whatever this event is, so only the event right after a swallowed
  // key can be dropped.
  if (swallowed && e.type == EventType::TextInput && !e.from_input_method && e.window == *swallowed) return;
  for (const auto& m : monitors) {
    // Each monitor sees the event as changed by the monitors before it. A monitor that returns
    // nothing stops the chain; for a key-down it also records the window, so that key's text is
    // dropped too.
    if (!(m.mask & event_mask(e.type))) continue;
    std::optional<Event> r = (*m.fn)(e);
    if (!r) {
      if (e.type == EventType::KeyDown) swallowed_key_ = e.window;
      return;
    }
    e = std::move(*r);
  }
  Window* w = e.window;
  if (!w) return;
  if (e.type == EventType::KeyDown) {
    // The main menu is read under the menu bar's own mutex and used after that mutex is released.
    std::shared_ptr<Menu> main;
    {
      std::lock_guard lock(menu_bar_.mu);
      main = menu_bar_.main;
    }
    // A key equivalent the menu performs counts as a swallowed key, so its following text event is
    // dropped as well.
    if (main && perform_key_equivalent(*main, e)) {
      swallowed_key_ = w;
      return;
    }
  }
  dispatch(e, w);
  // Everything registered for undo while handling one event is one undo step.
  w->undo_manager.end_event();
}

void Application::dispatch(Event& e, Window* w) {
  // Fallback for anything no native view takes; a window without a sink drops the event.
  auto to_toolkit = [&] {
    if (w->toolkit_sink) w->toolkit_sink(e);
  };
  switch (e.type) {
    case EventType::KeyDown:
    case EventType::KeyUp:
    case EventType::TextInput:
    case EventType::TextEditing: {
      // Keyboard and text events go only to the first responder. If it has no handler they go to
      // the toolkit, not up the view chain.
      View* r = w->first_responder;
      if (r && r->on_event) {
        r->on_event(e);
      } else {
        to_toolkit();
      }
      return;
    }
    case EventType::LeftMouseDown:
    case EventType::RightMouseDown: {
      View* hit = w->content_view ? hit_test(*w->content_view, e.location_in_window) : nullptr;
      // The nearest native view at or above the hit view takes the click.
      while (hit && !hit->on_event) hit = hit->superview;
      if (hit) {
        // The hit view keeps the drags and the mouse-up that follow, wherever the pointer moves.
        w->mouse_capture = hit;
        if (hit->accepts_first_responder) make_first_responder(*w, hit);
        hit->on_event(e);
      } else {
        w->mouse_capture = nullptr;
        // A click handled by the toolkit moves the keyboard focus to it, unless a text that takes
        // letters has it: a click the text being edited lets pass (on its bar, its grip) leaves
        // the typing in the text. A click that ends the editing has ended it by now.
        const View* r = w->first_responder;
        const bool typing = r && r->text_view && r->text_view->is_editable();
        if (w->content_view && !typing) make_first_responder(*w, w->content_view.get());
        to_toolkit();
      }
      return;
    }
    case EventType::LeftMouseDragged:
    case EventType::LeftMouseUp:
    case EventType::RightMouseUp: {
      // The captured view gets the event only while it still belongs to this window. Drags keep
      // the capture; a mouse-up ends it whichever way it was delivered.
      View* cap = w->mouse_capture;
      if (cap && cap->window == w && cap->on_event) {
        cap->on_event(e);
      } else {
        to_toolkit();
      }
      if (e.type != EventType::LeftMouseDragged) w->mouse_capture = nullptr;
      return;
    }
    case EventType::ScrollWheel: {
      // The wheel goes to the nearest scroll view at or above the hit view, and the window is then
      // asked to repaint.
      View* hit = w->content_view ? hit_test(*w->content_view, e.location_in_window) : nullptr;
      while (hit && hit->kind != ViewKind::Scroll) hit = hit->superview;
      if (hit) {
        scroll_by(*hit, e.scroll_delta);
        request_repaint(*w);
      } else {
        to_toolkit();
      }
      return;
    }
    case EventType::MouseMoved:
    case EventType::MouseExited:
      to_toolkit();
      return;
  }
}

void Application::post_will_terminate() { center_->post({std::string(APP_WILL_TERMINATE), this, {}}); }

}  // namespace bkl_sys

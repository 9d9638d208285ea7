#include "x11_keyboard_focus.hpp"

#include <SDL.h>
#include <X11/Xlib.h>

#include "bkl_core/trace.hpp"
#include "bkl_core_x11/focus.hpp"
#include "x11_display.hpp"

namespace bkl_gui::native {

void set_accepts_key(SDL_Window* w, bool on) {
  const auto x = x11_handle_of(w);
  if (!x) return;
  auto* dpy = static_cast<Display*>(x->display);
  bkl_core_x11::set_accepts_key(dpy, x->window, on);
  XFlush(dpy);
}

void take_key_on_click(SDL_Window* w, unsigned long press_time) {
  auto* dpy = static_cast<Display*>(x11_display_of(w));
  const auto id = x11_window_of(w);
  if (!dpy || !id) return;
  const Window xw = *id;
  const bool accepted = bkl_core_x11::accepts_key(dpy, xw);
  if (!accepted) set_accepts_key(w, true);
  // Set directly: a window manager may keep the keyboard where it was for a window that did not
  // take it on the map or that it did not focus on the click itself. Stamped with the press's
  // server time where the press came past SDL, so that a keyboard the user has given to another
  // program since stays there; a press SDL saw carries none here, and is stamped with the
  // server's current time.
  bkl_core_x11::set_input_focus(dpy, xw, press_time);
  // At the server before the keys held since the press go on (see hold_keys).
  XSync(dpy, False);
  // The server ignored it: the keyboard has moved since the press, by the user's own later action
  // (a click in another program while this loop was held up). That choice stands; the window
  // manager is not asked to undo it for a click the user has left behind.
  if (press_time != 0 && x11_input_focus(dpy) != std::optional<unsigned long>(xw)) {
    bkl_core::trace::print("[focus] 0x{:x} takes no keyboard for its click at {}: the user moved it since\n", xw,
                           press_time);
    if (!accepted) set_accepts_key(w, false);
    return;
  }
  // A window manager that keeps the keyboard where it put it is asked too, with the click's time.
  if (press_time == 0) {
    SDL_RaiseWindow(w);
  } else {
    raise_with_time(w, press_time);
  }
}

std::optional<unsigned long> x11_input_focus(void* display) {
  auto* dpy = static_cast<Display*>(display);
  if (!dpy) return std::nullopt;
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(dpy, &focus, &revert);
  if (focus == None || focus == PointerRoot) return std::nullopt;
  return focus;
}

void raise_with_time(SDL_Window* w, unsigned long time) {
  auto* dpy = static_cast<Display*>(x11_display_of(w));
  const auto xw = x11_window_of(w);
  if (!dpy || !xw) return;
  set_user_time(w, time);
  XRaiseWindow(dpy, *xw);
  bkl_core_x11::request_activation(dpy, *xw, time, 0);
  XFlush(dpy);
}

void set_user_time(SDL_Window* w, unsigned long time) {
  const auto x = x11_handle_of(w);
  if (!x) return;
  auto* dpy = static_cast<Display*>(x->display);
  bkl_core_x11::set_user_time(dpy, x->window, time);
  XFlush(dpy);
}

}  // namespace bkl_gui::native

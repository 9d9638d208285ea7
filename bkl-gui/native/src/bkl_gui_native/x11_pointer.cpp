/*
 * Reads pointer motion and releases out of SDL's X11 messages and grabs the pointer for a window
 * while a button stays down. When the button is already up, grab_held_pointer falls back on
 * put_back_release, which puts a made-up release into Xlib's queue so SDL reads it as if the
 * server had sent it.
 */
#include "x11_pointer.hpp"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>

namespace bkl_gui::native {
namespace {

struct XTarget {
  Display* dpy{nullptr};
  Window window{0};
};

std::optional<XTarget> x_target(SDL_Window* w) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!w || !SDL_GetWindowWMInfo(w, &info) || info.subsystem != SDL_SYSWM_X11) return std::nullopt;
  return XTarget{info.info.x11.display, info.info.x11.window};
}

// X keeps Button1Mask to Button5Mask in bits 8 to 12; shifted down, button n is bit n-1, so a
// state of 0x100 gives 1 (button 1 down).
unsigned buttons_of(unsigned state) { return (state >> 8) & 0x1f; }  // Button1Mask is bit 8

}  // namespace

std::optional<XPointerEvent> x11_pointer_event(const SDL_SysWMmsg& msg) {
  if (msg.subsystem != SDL_SYSWM_X11) return std::nullopt;
  const XEvent& e = msg.msg.x11.event;
  if (e.type == MotionNotify) {
    return XPointerEvent{XPointerEvent::Kind::Motion, e.xmotion.window, e.xmotion.x, e.xmotion.y,
                         buttons_of(e.xmotion.state), 0};
  }
  if (e.type == ButtonRelease) {
    return XPointerEvent{XPointerEvent::Kind::Release, e.xbutton.window, e.xbutton.x, e.xbutton.y,
                         buttons_of(e.xbutton.state), e.xbutton.button};
  }
  return std::nullopt;
}

bool grab_held_pointer(SDL_Window* w, unsigned button) {
  const auto t = x_target(w);
  if (!t || button < 1 || button > 5) return false;
  const unsigned mask = ButtonPressMask | ButtonReleaseMask | PointerMotionMask;
  // The grab is asked for first and the button looked at after, so that a release can come
  // neither between the two unseen nor to another window once the grab holds.
  const int grabbed =
      XGrabPointer(t->dpy, t->window, False, mask, GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
  Window root = 0, child = 0;
  int rx = 0, ry = 0, x = 0, y = 0;
  unsigned state = 0;
  const bool queried = XQueryPointer(t->dpy, t->window, &root, &child, &rx, &ry, &x, &y, &state);
  const bool down = queried && (buttons_of(state) & (1u << (button - 1))) != 0;
  if (grabbed == GrabSuccess && down) {
    XFlush(t->dpy);
    return true;
  }
  // Only a grab that succeeded is released, and a release is put back only when the query showed
  // the button up, so a failed query changes nothing.
  if (grabbed == GrabSuccess) XUngrabPointer(t->dpy, CurrentTime);
  if (queried && !down) put_back_release(w, button, x, y);
  XFlush(t->dpy);
  return false;
}

void ungrab_pointer(SDL_Window* w) {
  if (const auto t = x_target(w)) {
    XUngrabPointer(t->dpy, CurrentTime);
    XFlush(t->dpy);
  }
}

void put_back_release(SDL_Window* w, unsigned button, int x, int y) {
  const auto t = x_target(w);
  if (!t || button < 1 || button > 5) return;
  XEvent ev{};
  ev.xbutton.type = ButtonRelease;
  ev.xbutton.display = t->dpy;
  ev.xbutton.window = t->window;
  ev.xbutton.root = DefaultRootWindow(t->dpy);
  ev.xbutton.time = CurrentTime;
  ev.xbutton.x = x;
  ev.xbutton.y = y;
  // The state shows the button still down, as the server reports a release: the buttons held just
  // before the event.
  ev.xbutton.state = (1u << (button - 1)) << 8;
  ev.xbutton.button = button;
  ev.xbutton.same_screen = True;
  XPutBackEvent(t->dpy, &ev);
}

}  // namespace bkl_gui::native

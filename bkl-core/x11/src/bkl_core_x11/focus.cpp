/*
 * Reads and writes the window-manager focus properties of X windows: the WM_HINTS input flag
 * together with the WM_TAKE_FOCUS protocol, and the _NET_WM_USER_TIME cardinal. It also sends
 * input focus and _NET_ACTIVE_WINDOW requests. Atom ids come from the per-display table of
 * atoms_of, and newest_user_time folds the windows' times with newer_time, where 0 means no time.
 */
#include "bkl_core_x11/focus.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "bkl_core/trace.hpp"
#include "bkl_core_x11/atoms.hpp"
#include "bkl_core_x11/user_time.hpp"

namespace bkl_core_x11 {

bool accepts_key(void* display, unsigned long window) {
  auto* dpy = static_cast<Display*>(display);
  XWMHints* h = XGetWMHints(dpy, window);
  const bool on = !h || !(h->flags & InputHint) || h->input;
  if (h) XFree(h);
  return on;
}

void set_accepts_key(void* display, unsigned long window, bool on) {
  auto* dpy = static_cast<Display*>(display);
  XWMHints* h = XGetWMHints(dpy, window);
  // The existing hints are copied before editing, so flags already set on the window are kept when
  // only the input hint changes.
  XWMHints hints = h ? *h : XWMHints{};
  if (h) XFree(h);
  hints.flags |= InputHint;
  hints.input = on ? True : False;
  XSetWMHints(dpy, window, &hints);
  const Atom take_focus = atoms_of(dpy).wm_take_focus;
  Atom* protocols = nullptr;
  int n = 0;
  std::vector<Atom> list;
  if (XGetWMProtocols(dpy, window, &protocols, &n) && protocols) {
    list.assign(protocols, protocols + n);
    XFree(protocols);
  }
  // The take-focus atom is removed first so that it appears at most once after being added back
  // and is gone when `on` is false; the other protocols keep their order.
  std::erase(list, take_focus);
  if (on) list.push_back(take_focus);
  XSetWMProtocols(dpy, window, list.data(), int(list.size()));
}

std::uint32_t user_time_of(void* display, unsigned long window) {
  auto* dpy = static_cast<Display*>(display);
  Atom type = 0;
  int format = 0;
  unsigned long n = 0, left = 0;
  unsigned char* data = nullptr;
  std::uint32_t t = 0;
  if (XGetWindowProperty(dpy, window, atoms_of(dpy).net_wm_user_time, 0, 1, False, XA_CARDINAL, &type, &format, &n,
                         &left, &data) == Success &&
      data && type == XA_CARDINAL && format == 32 && n >= 1) {
    // Xlib returns format-32 property data as an array of C long, so the value is read as unsigned
    // long and masked to its low 32 bits.
    t = std::uint32_t(*reinterpret_cast<unsigned long*>(data) & 0xFFFFFFFFUL);
  }
  if (data) XFree(data);
  return t;
}

void set_user_time(void* display, unsigned long window, unsigned long time) {
  auto* dpy = static_cast<Display*>(display);
  // The single item is passed as an unsigned long for the same reason: Xlib takes format-32
  // property data as longs.
  XChangeProperty(dpy, window, atoms_of(dpy).net_wm_user_time, XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&time), 1);
}

std::uint32_t newest_user_time(void* display, const std::vector<unsigned long>& windows, std::uint32_t at_least) {
  std::uint32_t t = at_least;
  if (!display) return t;
  for (unsigned long w : windows) t = newer_time(t, user_time_of(display, w));
  return t;
}

void set_input_focus(void* display, unsigned long window, unsigned long time) {
  bkl_core::trace::print("[focus] set 0x{:x} at {}\n", window, time);
  // X's CurrentTime is 0: no action, the server's time.
  XSetInputFocus(static_cast<Display*>(display), window, RevertToParent, Time(time));
}

void request_activation(void* display, unsigned long window, unsigned long time, unsigned long current) {
  bkl_core::trace::print("[focus] ask for 0x{:x} at {} from 0x{:x}\n", window, time, current);
  auto* dpy = static_cast<Display*>(display);
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = window;
  ev.xclient.message_type = atoms_of(dpy).net_active_window;
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = 1;  // from an application
  ev.xclient.data.l[1] = long(time);
  ev.xclient.data.l[2] = long(current);
  XSendEvent(dpy, DefaultRootWindow(dpy), False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
}

}  // namespace bkl_core_x11

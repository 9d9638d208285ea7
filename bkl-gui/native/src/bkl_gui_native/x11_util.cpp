#include "x11_util.hpp"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <string>
#include <vector>

namespace bkl_gui::native {

void* x11_display_of(SDL_Window* w) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!w || !SDL_GetWindowWMInfo(w, &info) || info.subsystem != SDL_SYSWM_X11) return nullptr;
  return info.info.x11.display;
}

void sync_display(void* display) {
  if (auto* dpy = static_cast<Display*>(display)) XSync(dpy, False);
}

std::optional<unsigned long> x11_window_of(SDL_Window* w) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!w || !SDL_GetWindowWMInfo(w, &info) || info.subsystem != SDL_SYSWM_X11) return std::nullopt;
  return info.info.x11.window;
}

std::optional<std::pair<unsigned long, bkl_core_x11::PlaceEvent>> place_event(const SDL_SysWMmsg& msg) {
  if (msg.subsystem != SDL_SYSWM_X11) return std::nullopt;
  const XEvent& e = msg.msg.x11.event;
  if (e.type == ConfigureNotify) {
    bkl_core_x11::PlaceEvent p{.kind = bkl_core_x11::PlaceEvent::Kind::Configure,
                 .synthetic = e.xconfigure.send_event != 0,
                 .at = {e.xconfigure.x, e.xconfigure.y}};
    return std::pair{e.xconfigure.window, p};
  }
  if (e.type == ReparentNotify) {
    bkl_core_x11::PlaceEvent p{.kind = bkl_core_x11::PlaceEvent::Kind::Reparent,
                 .to_root = e.xreparent.parent == DefaultRootWindow(e.xreparent.display)};
    return std::pair{e.xreparent.window, p};
  }
  return std::nullopt;
}

std::optional<uint32_t> x11_input_time(const SDL_SysWMmsg& msg) {
  if (msg.subsystem != SDL_SYSWM_X11) return std::nullopt;
  const XEvent& e = msg.msg.x11.event;
  switch (e.type) {
    case KeyPress:
    case KeyRelease: return uint32_t(e.xkey.time);
    case ButtonPress:
    case ButtonRelease: return uint32_t(e.xbutton.time);
    case MotionNotify: return uint32_t(e.xmotion.time);
    default: return std::nullopt;
  }
}

std::optional<unsigned long> find_argb_visual(void* display) {
  auto* dpy = static_cast<Display*>(display);
  if (!dpy) return std::nullopt;
  XVisualInfo vi{};
  if (!XMatchVisualInfo(dpy, DefaultScreen(dpy), 32, TrueColor, &vi)) return std::nullopt;
  return vi.visualid;
}

unsigned long x11_clipboard_owner(void* display) {
  auto* dpy = static_cast<Display*>(display);
  if (!dpy) return 0;
  return XGetSelectionOwner(dpy, XInternAtom(dpy, "CLIPBOARD", False));
}

std::string x11_display_name(void* display) {
  auto* dpy = static_cast<Display*>(display);
  const char* name = dpy ? XDisplayString(dpy) : nullptr;
  return name ? name : "";
}

void set_skip_taskbar(SDL_Window* w, bool skip) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!w || !SDL_GetWindowWMInfo(w, &info) || info.subsystem != SDL_SYSWM_X11) return;
  Display* dpy = info.info.x11.display;
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = info.info.x11.window;
  ev.xclient.message_type = XInternAtom(dpy, "_NET_WM_STATE", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = skip ? 1 : 0;  // _NET_WM_STATE_ADD / _REMOVE
  ev.xclient.data.l[1] = long(XInternAtom(dpy, "_NET_WM_STATE_SKIP_TASKBAR", False));
  ev.xclient.data.l[2] = long(XInternAtom(dpy, "_NET_WM_STATE_SKIP_PAGER", False));
  ev.xclient.data.l[3] = 1;
  XSendEvent(dpy, DefaultRootWindow(dpy), False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
  XFlush(dpy);
}

void set_user_time(SDL_Window* w, unsigned long time) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!w || !SDL_GetWindowWMInfo(w, &info) || info.subsystem != SDL_SYSWM_X11) return;
  Display* dpy = info.info.x11.display;
  XChangeProperty(dpy, info.info.x11.window, XInternAtom(dpy, "_NET_WM_USER_TIME", False), XA_CARDINAL, 32,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(&time), 1);
  XFlush(dpy);
}

bool map_without_wait(SDL_Window* w) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!w || !SDL_GetWindowWMInfo(w, &info) || info.subsystem != SDL_SYSWM_X11) return false;
  Display* dpy = info.info.x11.display;
  // Raised, as SDL maps its windows.
  XMapRaised(dpy, info.info.x11.window);
  XFlush(dpy);
  return true;
}

void unmap_not_yet_shown(SDL_Window* w) {
  if (!w || (SDL_GetWindowFlags(w) & SDL_WINDOW_SHOWN) != 0) return;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(w, &info) || info.subsystem != SDL_SYSWM_X11) return;
  Display* dpy = info.info.x11.display;
  XUnmapWindow(dpy, info.info.x11.window);
  XFlush(dpy);
}

void set_accepts_key(SDL_Window* w, bool on) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!w || !SDL_GetWindowWMInfo(w, &info) || info.subsystem != SDL_SYSWM_X11) return;
  Display* dpy = info.info.x11.display;
  const Window xw = info.info.x11.window;
  XWMHints* h = XGetWMHints(dpy, xw);
  XWMHints hints = h ? *h : XWMHints{};
  if (h) XFree(h);
  hints.flags |= InputHint;
  hints.input = on ? True : False;
  XSetWMHints(dpy, xw, &hints);
  const Atom take_focus = XInternAtom(dpy, "WM_TAKE_FOCUS", False);
  Atom* protocols = nullptr;
  int n = 0;
  std::vector<Atom> list;
  if (XGetWMProtocols(dpy, xw, &protocols, &n) && protocols) {
    list.assign(protocols, protocols + n);
    XFree(protocols);
  }
  std::erase(list, take_focus);
  if (on) list.push_back(take_focus);
  XSetWMProtocols(dpy, xw, list.data(), int(list.size()));
  XFlush(dpy);
}

void take_key_on_click(SDL_Window* w, unsigned long press_time) {
  auto* dpy = static_cast<Display*>(x11_display_of(w));
  const auto id = x11_window_of(w);
  if (!dpy || !id) return;
  const Window xw = *id;
  XWMHints* h = XGetWMHints(dpy, xw);
  const bool passive = h && (h->flags & InputHint) && !h->input;
  if (h) XFree(h);
  if (passive) set_accepts_key(w, true);
  // Set directly: a window manager may keep the keyboard where it was for a window that did not
  // take it on the map or that it did not focus on the click itself. At the click's own time, so
  // that a keyboard the user has given to another program since stays there.
  XSetInputFocus(dpy, xw, RevertToParent, press_time == 0 ? CurrentTime : Time(press_time));
  XFlush(dpy);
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
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = *xw;
  ev.xclient.message_type = XInternAtom(dpy, "_NET_ACTIVE_WINDOW", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = 1;  // from an application
  ev.xclient.data.l[1] = long(time);
  XSendEvent(dpy, DefaultRootWindow(dpy), False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
  XFlush(dpy);
}

unsigned long newest_user_time(void* display, const std::vector<unsigned long>& windows, unsigned long at_least) {
  auto* dpy = static_cast<Display*>(display);
  unsigned long t = at_least;
  if (!dpy) return t;
  const Atom prop = XInternAtom(dpy, "_NET_WM_USER_TIME", False);
  for (unsigned long w : windows) {
    Atom type = 0;
    int format = 0;
    unsigned long n = 0, left = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(dpy, w, prop, 0, 1, False, XA_CARDINAL, &type, &format, &n, &left, &data) != Success) continue;
    if (data && format == 32 && n == 1) {
      const unsigned long v = *reinterpret_cast<unsigned long*>(data) & 0xFFFFFFFFUL;
      // Server times wrap after 49 days: newer is a positive difference.
      if (v != 0 && (t == 0 || std::int32_t(std::uint32_t(v) - std::uint32_t(t)) > 0)) t = v;
    }
    if (data) XFree(data);
  }
  return t;
}

}  // namespace bkl_gui::native

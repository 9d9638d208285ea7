/*
 * Wraps the Xlib and bkl_core_x11 calls SDL does not offer: focus, raising, user time, window
 * state, a 32-bit visual, the clipboard owner and the display name. The display and window come
 * from SDL_GetWindowWMInfo. Each wrapper returns nothing, false or 0, or does nothing, when the
 * window is null or not an X11 window. Those that send requests end with XFlush. take_key_on_click
 * and raise_with_time are built from the other wrappers here, so the same checks run again inside
 * them.
 */
#include "x11_util.hpp"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <string>

#include "bkl_core_x11/atoms.hpp"
#include "bkl_core_x11/focus.hpp"

namespace bkl_gui::native {

void* x11_display_of(SDL_Window* w) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  // SDL_VERSION has to fill info.version first, because SDL_GetWindowWMInfo refuses a struct whose
  // version it does not recognise.
  if (!w || !SDL_GetWindowWMInfo(w, &info) || info.subsystem != SDL_SYSWM_X11) return nullptr;
  return info.info.x11.display;
}

void sync_display(void* display) {
  // Passing False keeps events already queued; the call only waits for the round trip.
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
  // A synthetic ConfigureNotify (send_event set) carries root coordinates by ICCCM and a real one
  // carries parent-relative ones, so the flag goes with the position.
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
  // Depth 32 on a TrueColor visual leaves eight bits beside red, green and blue, which a
  // compositor reads as alpha; a server without one gives nullopt.
  if (!XMatchVisualInfo(dpy, DefaultScreen(dpy), 32, TrueColor, &vi)) return std::nullopt;
  return vi.visualid;
}

unsigned long x11_clipboard_owner(void* display) {
  auto* dpy = static_cast<Display*>(display);
  if (!dpy) return 0;
  // XGetSelectionOwner gives None, which is 0, when nobody owns the selection.
  return XGetSelectionOwner(dpy, bkl_core_x11::atoms_of(dpy).clipboard);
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
  const bkl_core_x11::Atoms& atoms = bkl_core_x11::atoms_of(dpy);
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = info.info.x11.window;
  ev.xclient.message_type = atoms.net_wm_state;
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = skip ? 1 : 0;  // the state's add or remove
  ev.xclient.data.l[1] = long(atoms.state_skip_taskbar);
  ev.xclient.data.l[2] = long(atoms.state_skip_pager);
  // Source indication 1 marks a normal application; the message goes to the root with the
  // substructure masks, as EWMH requires for requests to the window manager.
  ev.xclient.data.l[3] = 1;
  XSendEvent(dpy, DefaultRootWindow(dpy), False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
  XFlush(dpy);
}

void set_user_time(SDL_Window* w, unsigned long time) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!w || !SDL_GetWindowWMInfo(w, &info) || info.subsystem != SDL_SYSWM_X11) return;
  Display* dpy = info.info.x11.display;
  bkl_core_x11::set_user_time(dpy, info.info.x11.window, time);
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
  // A window SDL already flags as shown is left to SDL's own hide.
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
  bkl_core_x11::set_accepts_key(dpy, info.info.x11.window, on);
  XFlush(dpy);
}

void take_key_on_click(SDL_Window* w, unsigned long press_time) {
  auto* dpy = static_cast<Display*>(x11_display_of(w));
  const auto id = x11_window_of(w);
  if (!dpy || !id) return;
  const Window xw = *id;
  // The check comes first so a window that already accepts the keyboard gets no second property
  // write and flush from set_accepts_key.
  if (!bkl_core_x11::accepts_key(dpy, xw)) set_accepts_key(w, true);
  // Set directly: a window manager may keep the keyboard where it was for a window that did not
  // take it on the map or that it did not focus on the click itself. At the click's own time, so
  // that a keyboard the user has given to another program since stays there.
  XSetInputFocus(dpy, xw, RevertToParent, press_time == 0 ? CurrentTime : Time(press_time));
  // RevertToParent makes the server hand the focus to the parent if this window later becomes
  // unviewable, instead of leaving it nowhere.
  XFlush(dpy);
  // A window manager that keeps the keyboard where it put it is asked too, with the click's time.
  if (press_time == 0) {
    // With no press time SDL saw the press and knows its time, so its own raise is used; otherwise
    // raise_with_time carries the server's time of the press.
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
  // The server reports None or PointerRoot when no single window holds the focus; the revert mode
  // is not used.
  if (focus == None || focus == PointerRoot) return std::nullopt;
  return focus;
}

void raise_with_time(SDL_Window* w, unsigned long time) {
  auto* dpy = static_cast<Display*>(x11_display_of(w));
  const auto xw = x11_window_of(w);
  if (!dpy || !xw) return;
  // The user time is written first, then the raise and the activation request follow with the same
  // time, and one flush at the end sends all three in that order.
  set_user_time(w, time);
  XRaiseWindow(dpy, *xw);
  bkl_core_x11::request_activation(dpy, *xw, time, 0);
  XFlush(dpy);
}

}  // namespace bkl_gui::native

#include "x11_util.hpp"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <string>

namespace bkl_gui::native {

void* x11_display_of(SDL_Window* w) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!w || !SDL_GetWindowWMInfo(w, &info) || info.subsystem != SDL_SYSWM_X11) return nullptr;
  return info.info.x11.display;
}

std::optional<unsigned long> x11_window_of(SDL_Window* w) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!w || !SDL_GetWindowWMInfo(w, &info) || info.subsystem != SDL_SYSWM_X11) return std::nullopt;
  return info.info.x11.window;
}

std::optional<unsigned long> find_argb_visual(void* display) {
  auto* dpy = static_cast<Display*>(display);
  if (!dpy) return std::nullopt;
  XVisualInfo vi{};
  if (!XMatchVisualInfo(dpy, DefaultScreen(dpy), 32, TrueColor, &vi)) return std::nullopt;
  return vi.visualid;
}

bool compositor_running(void* display) {
  auto* dpy = static_cast<Display*>(display);
  if (!dpy) return false;
  std::string name = "_NET_WM_CM_S" + std::to_string(DefaultScreen(dpy));
  Atom sel = XInternAtom(dpy, name.c_str(), False);
  return XGetSelectionOwner(dpy, sel) != None;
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

}  // namespace bkl_gui::native

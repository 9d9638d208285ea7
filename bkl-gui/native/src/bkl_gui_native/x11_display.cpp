/*
 * Each function asks SDL for the X display and window under an SDL window and hands them to Xlib;
 * each returns nothing, null, 0 or an empty string for a non-X11 window or a null display, so
 * callers need no separate check.
 */
#include "x11_display.hpp"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "bkl_core_x11/atoms.hpp"

namespace bkl_gui::native {

std::optional<X11Handle> x11_handle_of(SDL_Window* w) {
  SDL_SysWMinfo info;
  // The version is set before SDL_GetWindowWMInfo reads it; the subsystem check keeps the x11
  // union member from being read for another backend.
  SDL_VERSION(&info.version);
  if (!w || !SDL_GetWindowWMInfo(w, &info) || info.subsystem != SDL_SYSWM_X11) return std::nullopt;
  return X11Handle{info.info.x11.display, info.info.x11.window};
}

void* x11_display_of(SDL_Window* w) {
  const auto x = x11_handle_of(w);
  return x ? x->display : nullptr;
}

void sync_display(void* display) {
  if (auto* dpy = static_cast<Display*>(display)) XSync(dpy, False);
}

std::optional<unsigned long> x11_window_of(SDL_Window* w) {
  const auto x = x11_handle_of(w);
  if (!x) return std::nullopt;
  return x->window;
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
  return XGetSelectionOwner(dpy, bkl_core_x11::atoms_of(dpy).clipboard);
}

std::string x11_display_name(void* display) {
  auto* dpy = static_cast<Display*>(display);
  const char* name = dpy ? XDisplayString(dpy) : nullptr;
  return name ? name : "";
}

}  // namespace bkl_gui::native

/*
 * Shows, hides and flags SDL windows through the X connection that x11_handle_of finds for them.
 * Each call does nothing, or returns false, when that gives no handle. Each ends with XFlush so
 * the request leaves at once instead of waiting for SDL's next flush.
 */
#include "x11_showing.hpp"

#include <SDL.h>
#include <X11/Xlib.h>

#include "bkl_core_x11/atoms.hpp"
#include "x11_display.hpp"

namespace bkl_gui::native {

void set_skip_taskbar(SDL_Window* w, bool skip) {
  const auto x = x11_handle_of(w);
  if (!x) return;
  auto* dpy = static_cast<Display*>(x->display);
  const bkl_core_x11::Atoms& atoms = bkl_core_x11::atoms_of(dpy);
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = x->window;
  ev.xclient.message_type = atoms.net_wm_state;
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = skip ? 1 : 0;  // the state's add or remove
  ev.xclient.data.l[1] = long(atoms.state_skip_taskbar);
  ev.xclient.data.l[2] = long(atoms.state_skip_pager);
  // Source indication 1 marks a normal application, as EWMH defines this message; it is sent to
  // the root with the substructure masks so the window manager receives it.
  ev.xclient.data.l[3] = 1;
  XSendEvent(dpy, DefaultRootWindow(dpy), False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
  XFlush(dpy);
}

bool map_without_wait(SDL_Window* w) {
  const auto x = x11_handle_of(w);
  if (!x) return false;
  auto* dpy = static_cast<Display*>(x->display);
  // Raised, as SDL maps its windows.
  XMapRaised(dpy, x->window);
  XFlush(dpy);
  return true;
}

void unmap_not_yet_shown(SDL_Window* w) {
  // A window SDL already counts as shown is left to SDL's own hide.
  if (!w || (SDL_GetWindowFlags(w) & SDL_WINDOW_SHOWN) != 0) return;
  const auto x = x11_handle_of(w);
  if (!x) return;
  auto* dpy = static_cast<Display*>(x->display);
  XUnmapWindow(dpy, x->window);
  XFlush(dpy);
}

}  // namespace bkl_gui::native

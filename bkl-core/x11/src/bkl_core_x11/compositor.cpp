/*
 * Checks for a compositor by asking whether any client owns the default screen's _NET_WM_CM_S
 * selection, such as _NET_WM_CM_S0.
 */
#include "bkl_core_x11/compositor.hpp"

#include <X11/Xlib.h>

#include <string>

namespace bkl_core_x11 {

bool compositor_running(void* display) {
  auto* dpy = static_cast<Display*>(display);
  if (!dpy) return false;
  std::string name = "_NET_WM_CM_S" + std::to_string(DefaultScreen(dpy));
  Atom sel = XInternAtom(dpy, name.c_str(), False);
  return XGetSelectionOwner(dpy, sel) != None;
}

}  // namespace bkl_core_x11

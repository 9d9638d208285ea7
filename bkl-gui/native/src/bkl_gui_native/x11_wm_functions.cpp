#include "x11_wm_functions.hpp"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace bkl_gui::native {

namespace {

// The Motif hints' layout and the bits used here (flags, functions, decorations, input mode,
// status), as every window manager that reads them has it.
constexpr long MWM_HINTS_FUNCTIONS = 1L << 0;
constexpr long MWM_HINTS_DECORATIONS = 1L << 1;
constexpr long MWM_FUNC_MINIMIZE = 1L << 3;
constexpr long MWM_FUNC_CLOSE = 1L << 5;
constexpr long MWM_DECOR_ALL = 1L << 0;

}  // namespace

void withhold_user_placing(SDL_Window* w, bool decorated) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!w || !SDL_GetWindowWMInfo(w, &info) || info.subsystem != SDL_SYSWM_X11) return;
  Display* dpy = info.info.x11.display;
  long hints[5] = {MWM_HINTS_FUNCTIONS | MWM_HINTS_DECORATIONS, MWM_FUNC_MINIMIZE | MWM_FUNC_CLOSE,
                   decorated ? MWM_DECOR_ALL : 0, 0, 0};
  const Atom prop = XInternAtom(dpy, "_MOTIF_WM_HINTS", False);
  XChangeProperty(dpy, info.info.x11.window, prop, prop, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(hints), 5);
  XFlush(dpy);
}

}  // namespace bkl_gui::native

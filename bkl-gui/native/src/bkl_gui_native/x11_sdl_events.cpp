/*
 * Reads the X event inside an SDL window-manager message and extracts what the loop needs from it.
 * That means a window's place from configure and reparent events, the server time and
 * root-relative pointer position of input events, and keyboard focus moves. Each function first
 * checks that the message comes from the X11 subsystem and returns nothing otherwise. None of them
 * keeps state between calls.
 */
#include "x11_sdl_events.hpp"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>

namespace bkl_gui::native {

std::optional<std::pair<unsigned long, bkl_core_x11::PlaceEvent>> place_event(const SDL_SysWMmsg& msg) {
  if (msg.subsystem != SDL_SYSWM_X11) return std::nullopt;
  const XEvent& e = msg.msg.x11.event;
  // A ConfigureNotify sent through XSendEvent has send_event set, and ICCCM has window managers
  // send such synthetic ones in root coordinates, while a real one is relative to the parent, so
  // the flag travels with the position.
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
    // X timestamps are server milliseconds held in an unsigned long; the cast keeps the 32 bits
    // the protocol carries.
    case KeyRelease: return uint32_t(e.xkey.time);
    case ButtonPress:
    case ButtonRelease: return uint32_t(e.xbutton.time);
    case MotionNotify: return uint32_t(e.xmotion.time);
    default: return std::nullopt;
  }
}

std::optional<bkl_gui::Pos2> x11_input_screen(const SDL_SysWMmsg& msg) {
  if (msg.subsystem != SDL_SYSWM_X11) return std::nullopt;
  const XEvent& e = msg.msg.x11.event;
  switch (e.type) {
    case ButtonPress:
    case ButtonRelease: return bkl_gui::Pos2{float(e.xbutton.x_root), float(e.xbutton.y_root)};
    case MotionNotify: return bkl_gui::Pos2{float(e.xmotion.x_root), float(e.xmotion.y_root)};
    case EnterNotify:
    case LeaveNotify: return bkl_gui::Pos2{float(e.xcrossing.x_root), float(e.xcrossing.y_root)};
    default: return std::nullopt;
  }
}

std::optional<std::pair<unsigned long, bool>> focus_change(const SDL_SysWMmsg& msg) {
  if (msg.subsystem != SDL_SYSWM_X11) return std::nullopt;
  const XEvent& e = msg.msg.x11.event;
  if (e.type != FocusIn && e.type != FocusOut) return std::nullopt;
  const XFocusChangeEvent& f = e.xfocus;
  // NotifyGrab and NotifyUngrab, the start and end of a keyboard grab, are dropped here.
  if (f.mode != NotifyNormal && f.mode != NotifyWhileGrabbed) return std::nullopt;
  // NotifyInferior is focus moving between the window and one of its children; the pointer and
  // none details arise around pointer-root or no focus rather than a window taking the keyboard.
  if (f.detail == NotifyInferior || f.detail == NotifyPointer || f.detail == NotifyPointerRoot ||
      f.detail == NotifyDetailNone) {
    return std::nullopt;
  }
  return std::pair{f.window, e.type == FocusIn};
}

}  // namespace bkl_gui::native

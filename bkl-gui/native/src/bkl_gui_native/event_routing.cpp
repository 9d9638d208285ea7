// SDL events to the window they belong to: input waits in the window's queue until it paints,
// window events refresh what the toolkit knows of the window.
#include <SDL.h>

#include "backend.hpp"
#include "sdl_input.hpp"
#include "x11_pointer.hpp"
#include "x11_util.hpp"

namespace bkl_gui::native {
namespace {

// The events of a window wait in its queue until it paints; an event makes it due now.
void deliver(Backend& b, NativeWindow* w, InputEvent ev) {
  if (!w) {
    b.root_pending.push_back(std::move(ev));
    return;
  }
  w->pending.push_back(std::move(ev));
  b.ctx.request_repaint_of(w->id);
}

void ime_edit(Backend& b, NativeWindow* w, const char* text, int start, int length) {
  if (!w) return;
  std::string t = text ? text : "";
  if (!t.empty() && !w->composing) deliver(b, w, ImeEvent{ImeKind::Enabled, {}, 0, 0});
  if (t.empty() && !w->composing) return;
  deliver(b, w, ImeEvent{ImeKind::Preedit, t, start, length});
  if (t.empty()) deliver(b, w, ImeEvent{ImeKind::Disabled, {}, 0, 0});
  w->composing = !t.empty();
}

// [SECTION] The pointer held by a press

void start_hold(Backend& b, NativeWindow& w, Uint8 button, Pos2 at) {
  b.hold = PointerHold{w.id, w.xid, button, at, false};
}

// The button came up: the window gets its release at the place the server last gave, and, when
// that lies outside the window, word that the pointer has gone (withheld while the button was
// down, since it would end the drag before its release).
void end_hold(Backend& b, Uint16 mods) {
  const PointerHold h = *b.hold;
  b.hold.reset();
  NativeWindow* w = b.ws.find(h.window);
  if (!w) return;
  if (h.grabbed) ungrab_pointer(w->win);
  const auto button = map_button(h.button);
  if (button) deliver(b, w, PointerButtonEvent{h.at, *button, false, map_modifiers(mods)});
  int iw = 0, ih = 0;
  SDL_GetWindowSize(w->win, &iw, &ih);
  if (h.at.x < 0 || h.at.y < 0 || h.at.x >= float(iw) || h.at.y >= float(ih)) deliver(b, w, PointerGoneEvent{});
}

// The server's own word on the held pointer: each move goes to the window whatever SDL makes of
// it, and a move with the button no longer down means its release went elsewhere.
void follow_held_pointer(Backend& b, const SDL_SysWMmsg& msg) {
  if (!b.hold) return;
  const auto ev = x11_pointer_event(msg);
  if (!ev || ev->window != b.hold->xid) return;
  NativeWindow* w = b.ws.find(b.hold->window);
  if (!w) {
    b.hold.reset();
    return;
  }
  b.hold->at = Pos2{float(ev->x), float(ev->y)};
  if (ev->kind != XPointerEvent::Kind::Motion) return;
  if ((ev->buttons & (1u << (b.hold->button - 1))) == 0) {
    put_back_release(w->win, b.hold->button, ev->x, ev->y);
    return;
  }
  deliver(b, w, PointerMovedEvent{b.hold->at});
}

// SDL gives up every grab of the pointer when the keyboard comes to a window or leaves it, the
// press's own included: the pointer is grabbed again for the held window.
void keep_hold(Backend& b) {
  NativeWindow* w = b.hold ? b.ws.find(b.hold->window) : nullptr;
  if (!w) return;
  b.hold->grabbed = grab_held_pointer(w->win, b.hold->button) || b.hold->grabbed;
}

void button_event(Backend& b, const SDL_MouseButtonEvent& e, bool down) {
  NativeWindow* w = b.ws.by_sdl(e.windowID);
  const Uint16 mods = Uint16(SDL_GetModState());
  if (!down && b.hold && b.hold->button == e.button) {
    end_hold(b, mods);
    return;
  }
  // A press of the held button again: its release was lost on the way.
  if (down && b.hold && b.hold->button == e.button) end_hold(b, mods);
  const auto button = map_button(e.button);
  if (!button) return;
  const Pos2 at{float(e.x), float(e.y)};
  if (b.hold) {
    // Another button while one is held: it belongs to the held window, where the pointer is.
    if (NativeWindow* held = b.ws.find(b.hold->window)) {
      deliver(b, held, PointerButtonEvent{b.hold->at, *button, down, map_modifiers(mods)});
    }
    return;
  }
  if (down && w) {
    start_hold(b, *w, e.button, at);
    if (*button == PointerButton::Primary) take_key_on_click(w->win);
  }
  deliver(b, w, PointerButtonEvent{at, *button, down, map_modifiers(mods)});
}

void window_event(Backend& b, const SDL_WindowEvent& e) {
  NativeWindow* w = b.ws.by_sdl(e.windowID);
  if (!w) return;
  switch (e.event) {
    case SDL_WINDOWEVENT_SIZE_CHANGED:
    case SDL_WINDOWEVENT_RESIZED:
    case SDL_WINDOWEVENT_EXPOSED:
    case SDL_WINDOWEVENT_SHOWN:
      // Without a compositor X drops what was covered; a new size means a new image.
      w->exposed = true;
      update_info(b, *w);
      b.ctx.request_repaint_of(w->id);
      break;
    case SDL_WINDOWEVENT_MOVED:
      update_info(b, *w);
      b.ctx.request_repaint_of(w->id);
      break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
    case SDL_WINDOWEVENT_FOCUS_LOST:
      keep_hold(b);
      update_info(b, *w);
      deliver(b, w, WindowFocusedEvent{e.event == SDL_WINDOWEVENT_FOCUS_GAINED});
      break;
    case SDL_WINDOWEVENT_LEAVE:
      if (!b.hold || b.hold->window != w->id) deliver(b, w, PointerGoneEvent{});
      break;
    default: break;
  }
}

// X's word on where a window lies; it comes before SDL's own window event for it.
void place_changed(Backend& b, const SDL_SysWMmsg& msg) {
  const auto seen = place_event(msg);
  if (!seen) return;
  for (auto& [id, w] : b.ws.windows) {
    if (w->xid != seen->first) continue;
    if (follow(w->place, seen->second)) {
      update_info(b, *w);
      b.ctx.request_repaint_of(w->id);
    }
    return;
  }
}

}  // namespace

void update_info(Backend& b, NativeWindow& w) {
  int x = 0, y = 0, iw = 0, ih = 0;
  SDL_GetWindowPosition(w.win, &x, &y);
  // SDL's own reading can count the frame's offset twice (see window_place.hpp).
  if (w.place.at) {
    x = w.place.at->x;
    y = w.place.at->y;
  }
  SDL_GetWindowSize(w.win, &iw, &ih);
  int top = 0, left = 0, bottom = 0, right = 0;
  if (SDL_GetWindowBordersSize(w.win, &top, &left, &bottom, &right) != 0) top = left = bottom = right = 0;
  ViewportInfo info = b.ctx.viewport_info(w.id);
  info.inner_rect = Rect::from_min_size({float(x), float(y)}, {float(iw), float(ih)});
  info.outer_rect = Rect::from_min_max({float(x - left), float(y - top)}, {float(x + iw + right), float(y + ih + bottom)});
  Uint32 flags = SDL_GetWindowFlags(w.win);
  info.focused = (flags & SDL_WINDOW_INPUT_FOCUS) != 0;
  info.minimized = (flags & SDL_WINDOW_MINIMIZED) != 0;
  // Window pixels are drawn one to one.
  info.pixels_per_point = 1.0f;
  info.transparent = w.transparent;
  SDL_Rect bounds;
  int display_index = SDL_GetWindowDisplayIndex(w.win);
  if (display_index >= 0 && SDL_GetDisplayBounds(display_index, &bounds) == 0) {
    info.monitor_size = Vec2{float(bounds.w), float(bounds.h)};
  }
  b.ctx.set_viewport_info(w.id, info);
}

void handle_event(Backend& b, const SDL_Event& e, Uint32 wake_event) {
  if (wake_event != 0 && e.type == wake_event) return;
  switch (e.type) {
    case SDL_QUIT:
      if (b.opts.quit_on_close_request) b.quit = true;
      return;
    case SDL_WINDOWEVENT: window_event(b, e.window); return;
    case SDL_SYSWMEVENT:
      place_changed(b, *e.syswm.msg);
      follow_held_pointer(b, *e.syswm.msg);
      return;
    case SDL_MOUSEMOTION:
      // While a button is held the server's own reports of the pointer are followed instead.
      if (b.hold) return;
      deliver(b, b.ws.by_sdl(e.motion.windowID), PointerMovedEvent{{float(e.motion.x), float(e.motion.y)}});
      return;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: button_event(b, e.button, e.type == SDL_MOUSEBUTTONDOWN); return;
    case SDL_MOUSEWHEEL: {
      // 50 points per notch; positive y when the wheel turns away from the user.
      float dy = e.wheel.preciseY * 50, dx = -e.wheel.preciseX * 50;
      if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) dy = -dy, dx = -dx;
      deliver(b, b.ws.by_sdl(e.wheel.windowID), WheelEvent{{dx, dy}, map_modifiers(Uint16(SDL_GetModState()))});
      return;
    }
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      auto k = map_key(e.key.keysym.sym);
      if (!k) return;
      deliver(b, b.ws.by_sdl(e.key.windowID),
              KeyEvent{*k, e.type == SDL_KEYDOWN, e.key.repeat != 0, map_modifiers(e.key.keysym.mod)});
      return;
    }
    case SDL_TEXTINPUT: {
      NativeWindow* w = b.ws.by_sdl(e.text.windowID);
      if (w && w->composing) {
        deliver(b, w, ImeEvent{ImeKind::Commit, e.text.text, 0, 0});
        deliver(b, w, ImeEvent{ImeKind::Disabled, {}, 0, 0});
        w->composing = false;
      } else {
        deliver(b, w, TextEvent{e.text.text});
      }
      return;
    }
    case SDL_TEXTEDITING: ime_edit(b, b.ws.by_sdl(e.edit.windowID), e.edit.text, e.edit.start, e.edit.length); return;
    case SDL_TEXTEDITING_EXT:
      ime_edit(b, b.ws.by_sdl(e.editExt.windowID), e.editExt.text, e.editExt.start, e.editExt.length);
      SDL_free(e.editExt.text);
      return;
    default: return;
  }
}

}  // namespace bkl_gui::native

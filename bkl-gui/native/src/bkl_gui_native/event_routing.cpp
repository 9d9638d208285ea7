// SDL's events and the held pointer's reports (a press in one of our windows and the drag that
// follows it, see x11_pointer_grab) to the window they belong to, in the server's order: input
// waits in the window's queue until it paints, window events refresh what the toolkit knows of
// the window.
#include <SDL.h>

#include <cstdint>
#include <optional>

#include "backend.hpp"
#include "bkl_core/trace.hpp"
#include "bkl_core_x11/user_time.hpp"
#include "sdl_input.hpp"
#include "x11_pointer_grab.hpp"
#include "x11_press_watch.hpp"
#include "x11_display.hpp"
#include "x11_keyboard_focus.hpp"
#include "x11_sdl_events.hpp"

namespace bkl_gui::native {
namespace {

// Numbers the typing as it arrives (see KeyEvent::arrival).
void number_typing(Backend& b, InputEvent& ev) {
  std::visit(
      [&](auto& e) {
        if constexpr (requires { e.arrival; }) e.arrival = ++b.typing_arrivals;
      },
      ev);
}

// The events of a window wait in its queue until it paints; an event makes it due now.
void deliver(Backend& b, NativeWindow* w, InputEvent ev) {
  number_typing(b, ev);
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

// Whether the keyboard has gone to another program's window. A window of ours that the user left
// for another program takes it again only when a press asks for it: the window manager is told it
// takes none of its own accord, so that a click on it that starts nothing (which such a window
// manager answers with the focus) leaves the keyboard in that program.
bool gone_to_another_program(const Backend& b) {
  const auto focus = x11_input_focus(b.ws.display);
  if (!focus) return false;
  if (x11_window_of(b.ws.root) == focus) return false;
  for (const auto& [id, w] : b.ws.windows) {
    if (w->xid == *focus) return false;
  }
  return true;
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
    case SDL_WINDOWEVENT_FOCUS_LOST:
      if (gone_to_another_program(b)) set_accepts_key(w->win, false);
      if (w->key_check) w->key_check->left = true;
      [[fallthrough]];
    case SDL_WINDOWEVENT_FOCUS_GAINED:
      // The window hears of the change from the server's own event (see focus_changed): SDL tells
      // it up to 200 ms later, and not at all when the keyboard came and went within that time.
      update_info(b, *w);
      break;
    case SDL_WINDOWEVENT_LEAVE: deliver(b, w, PointerGoneEvent{}); break;
    default: break;
  }
}

// The X modifier bits of a pointer event: Shift, Control, Mod1 (Alt), Mod4 (Super).
Modifiers x_modifiers(unsigned state) {
  return Modifiers{(state & 0x08) != 0, (state & 0x04) != 0, (state & 0x01) != 0, (state & 0x40) != 0};
}

// A press or release of a wheel button while another button holds the pointer: a notch.
WheelEvent wheel_notch(unsigned button, unsigned state) {
  Vec2 d{};
  if (button == 4) d.y = 50;
  if (button == 5) d.y = -50;
  if (button == 6) d.x = 50;
  if (button == 7) d.x = -50;
  return WheelEvent{d, x_modifiers(state)};
}

// A key delivered to the window: what it did is known once it has been through a frame (see
// check_keyboard_kept). One that comes while a click's check is still to run joins that check: its
// word then stands for the key too, which is the latest event the keys are held for.
void check_after_key(NativeWindow& w, uint32_t time, uint64_t count) {
  if (w.key_check && w.key_check->press) {
    if (time != 0) w.key_check->time = time;
    w.key_check->count = count;
    return;
  }
  w.key_check = NativeWindow::KeyCheck{time, false};
  w.key_check->count = count;
}

// What the click did is known once its release has been through a frame. `count`: see KeyCheck.
void check_after_click(NativeWindow& w, uint32_t time, uint64_t count) {
  w.key_check = NativeWindow::KeyCheck{time, true};
  w.key_check->count = count;
}

// Escape or Enter as the pointer grabs read it (see grab_ending_keys): the window's key, as SDL would
// have told it, with the keys typed after it held at the server until the window's check.
void held_key(Backend& b, NativeWindow& w, const HeldPointerEvent& e) {
  const SDL_Keycode sym = e.keysym == 0xff1b ? SDLK_ESCAPE : e.keysym == 0xff8d ? SDLK_KP_ENTER : SDLK_RETURN;
  const auto k = map_key(sym);
  if (!k) return;
  const bool down = e.kind == HeldPointerEvent::Kind::KeyPress;
  if (down) {
    // The user's latest action, for the window manager's focus-stealing rules.
    bkl_core_x11::note_user_time(e.time);
    set_user_time(w.win, e.time);
    check_after_key(w, e.time, b.routed_count);
  }
  deliver(b, &w, KeyEvent{*k, down, false, x_modifiers(e.state)});
}

// A press that takes the keyboard, read by the loop only after the user has clicked somewhere
// else (the loop held up, the program stopped): that later click decides, and this one moves
// nothing. A click in another program that moved no focus (it had the keyboard already, or its
// window manager focuses nothing on a click) leaves the server nothing to refuse the old press's
// time by, so the presses themselves are compared. A later press in a window of ours is the
// loop's to handle after this one.
void take_key_for_press(Backend& b, NativeWindow& w, uint32_t time) {
  if (b.presses) {
    std::vector<uint32_t> ours;
    for (const HeldPointerEvent& h : b.held) {
      if (h.kind == HeldPointerEvent::Kind::Press) ours.push_back(h.time);
    }
    if (const auto later = pressed_elsewhere_since(*b.presses, time, ours)) {
      bkl_core::trace::print("[focus] 0x{:x} takes no keyboard for its click at {}: the user pressed elsewhere at {}\n",
                             w.xid, time, *later);
      return;
    }
  }
  take_key_on_click(w.win, time);
}

// One report of the held pointer to the pressed window. A primary press the reader gave the
// keyboard to takes it on the window manager's side too; the last release outside the window
// tells it the pointer has gone, since SDL keeps no word of where the pointer went while it was
// held.
void held_event(Backend& b, NativeWindow& w, const HeldPointerEvent& e) {
  if (e.kind == HeldPointerEvent::Kind::KeyPress || e.kind == HeldPointerEvent::Kind::KeyRelease) {
    held_key(b, w, e);
    return;
  }
  const Pos2 at{float(e.x), float(e.y)};
  const Pos2 screen{float(e.root_x), float(e.root_y)};
  if (e.kind == HeldPointerEvent::Kind::Motion) {
    deliver(b, &w, PointerMovedEvent{at, screen});
    return;
  }
  const bool down = e.kind == HeldPointerEvent::Kind::Press;
  if (e.button >= 4) {
    if (down) deliver(b, &w, wheel_notch(e.button, e.state));
    return;
  }
  const auto button = map_button(Uint8(e.button));
  if (!button) return;
  if (down) {
    deliver(b, &w, PointerMovedEvent{at, screen});
    // The user's latest action, for the window manager's focus-stealing rules.
    bkl_core_x11::note_user_time(e.time);
    set_user_time(w.win, e.time);
    // Where the press takes the keyboard; the keys typed since wait for it at the server.
    if (e.took_key) take_key_for_press(b, w, e.time);
  }
  deliver(b, &w,
          PointerButtonEvent{at, *button, down, x_modifiers(e.state), e.time, screen});
  if (!down && *button == PointerButton::Primary) check_after_click(w, e.time, b.routed_count);
  if (!down && buttons_after(e) == 0) {
    int iw = 0, ih = 0;
    SDL_GetWindowSize(w.win, &iw, &ih);
    if (e.x < 0 || e.y < 0 || e.x >= iw || e.y >= ih) deliver(b, &w, PointerGoneEvent{});
  }
}

// A primary press in a window whose click or key before it is still to be decided while the keys
// typed after that are held (the loop got to both late): it waits until the decision has let those
// keys go, so that the window takes them before the press, in the server's order; a press routed at
// once would reach the window ahead of keys typed before it.
bool waits_for_check(const Backend& b, const HeldPointerEvent& e) {
  if (e.kind != HeldPointerEvent::Kind::Press || e.button != 1 || !b.grabs) return false;
  const NativeWindow* w = b.ws.by_press_child(e.window);
  return w && w->key_check && keys_held(*b.grabs);
}

// Routes the held pointer's events up to the server time given (all without one): a click
// followed at once by typing reaches the window as click, then keys.
void route_held(Backend& b, std::optional<uint32_t> until) {
  size_t n = 0;
  for (; n < b.held.size(); ++n) {
    if (until && bkl_core_x11::later_time(b.held[n].time, *until)) break;
    if (waits_for_check(b, b.held[n])) break;
    if (b.held[n].held_count != 0) b.routed_count = b.held[n].held_count;
    if (NativeWindow* w = b.ws.by_press_child(b.held[n].window)) held_event(b, *w, b.held[n]);
  }
  b.held.erase(b.held.begin(), b.held.begin() + std::ptrdiff_t(n));
}

// X's word on where a window lies; it comes before SDL's own window event for it.
// The keyboard come to or gone from a window of ours, as the server says it, told to the window
// at once: a menu the user leaves for another program within a moment of its opening closes.
void focus_changed(Backend& b, const SDL_SysWMmsg& msg) {
  const auto change = focus_change(msg);
  if (!change) return;
  for (auto& [id, w] : b.ws.windows) {
    if (w->xid != change->first) continue;
    w->key_left = !change->second;
    deliver(b, w.get(), WindowFocusedEvent{change->second});
    return;
  }
}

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

void take_held_pointer(Backend& b) {
  if (!b.grabs) return;
  std::vector<HeldPointerEvent> got = take_held_events(*b.grabs);
  b.held.insert(b.held.end(), got.begin(), got.end());
}

void handle_held_pointer(Backend& b) { route_held(b, std::nullopt); }

void handle_event(Backend& b, const SDL_Event& e, Uint32 wake_event) {
  if (wake_event != 0 && e.type == wake_event) return;
  // Input SDL translated from an X event: what the pointer grabs read before it goes first.
  const bool input = e.type == SDL_KEYDOWN || e.type == SDL_KEYUP || e.type == SDL_TEXTINPUT ||
                     e.type == SDL_TEXTEDITING || e.type == SDL_MOUSEMOTION || e.type == SDL_MOUSEWHEEL ||
                     e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP;
  if (input && b.sdl_input_time && !b.held.empty()) route_held(b, b.sdl_input_time);
  switch (e.type) {
    case SDL_QUIT:
      if (b.opts.quit_on_close_request) b.quit = true;
      return;
    case SDL_WINDOWEVENT: window_event(b, e.window); return;
    case SDL_SYSWMEVENT:
      place_changed(b, *e.syswm.msg);
      focus_changed(b, *e.syswm.msg);
      if (auto t = x11_input_time(*e.syswm.msg)) b.sdl_input_time = t;
      // Each X event SDL turns into pointer input comes just before it: none for one that does not
      // say (SDL makes moves of its own too).
      b.sdl_input_screen = x11_input_screen(*e.syswm.msg);
      return;
    case SDL_MOUSEMOTION:
      deliver(b, b.ws.by_sdl(e.motion.windowID),
              PointerMovedEvent{{float(e.motion.x), float(e.motion.y)}, b.sdl_input_screen});
      return;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      auto button = map_button(e.button.button);
      if (!button) return;
      if (e.type == SDL_MOUSEBUTTONDOWN && *button == PointerButton::Primary) {
        if (NativeWindow* w = b.ws.by_sdl(e.button.windowID)) take_key_on_click(w->win);
      }
      NativeWindow* w = b.ws.by_sdl(e.button.windowID);
      deliver(b, w,
              PointerButtonEvent{{float(e.button.x), float(e.button.y)}, *button, e.type == SDL_MOUSEBUTTONDOWN,
                                 map_modifiers(Uint16(SDL_GetModState())), b.sdl_input_time.value_or(0),
                                 b.sdl_input_screen});
      if (w && e.type == SDL_MOUSEBUTTONUP && *button == PointerButton::Primary) {
        // One the press child did not hold: by its time.
        check_after_click(*w, b.sdl_input_time.value_or(0), 0);
      }
      return;
    }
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
      NativeWindow* w = b.ws.by_sdl(e.key.windowID);
      if (w && e.type == SDL_KEYDOWN && !(w->key_check && w->key_check->press)) {
        // Escape and Enter may end what takes the letters; the keys after them wait until that is
        // known (see hold_keys). Here only when they were not grabbed (see grab_ending_keys), which
        // holds the keys from the key itself: held here, those typed at once are on their way
        // already.
        const SDL_Keycode sym = e.key.keysym.sym;
        const bool may_end = sym == SDLK_ESCAPE || sym == SDLK_RETURN || sym == SDLK_KP_ENTER;
        if (may_end && w->had_taker && b.grabs && w->xid != 0) {
          if (const uint64_t count = hold_keys(*b.grabs, uint32_t(w->xid), b.sdl_input_time.value_or(0))) {
            b.routed_count = count;
          }
        }
        check_after_key(*w, b.sdl_input_time.value_or(0), b.routed_count);
      }
      deliver(b, w, KeyEvent{*k, e.type == SDL_KEYDOWN, e.key.repeat != 0, map_modifiers(e.key.keysym.mod)});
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

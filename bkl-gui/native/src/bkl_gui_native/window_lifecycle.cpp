// Native windows made, changed and closed to match the windows the root frame registered, and
// the hidden root window that holds the loop's place on the display.
#include <SDL.h>
#include <fmt/core.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "backend.hpp"
#include "draw.hpp"
#include "x11_display.hpp"
#include "x11_keyboard_focus.hpp"
#include "x11_root_events.hpp"
#include "x11_showing.hpp"
#include "x11_wm_functions.hpp"
#include "bkl_core_x11/compositor.hpp"
#include "bkl_core_x11/focus.hpp"
#include "bkl_core_x11/user_time.hpp"
#include "bkl_core/trace.hpp"

namespace bkl_gui::native {
namespace {

constexpr int DEFAULT_W = 400;
constexpr int DEFAULT_H = 300;

// A transparent window needs a compositor and a 32-bit visual; without them it is drawn opaque.
bool can_be_transparent(Backend& b) {
  if (bkl_core_x11::compositor_running(b.ws.display) && b.ws.argb_visual) return true;
  if (!b.ws.warned_no_compositor) {
    bkl_core::trace::err("bkl-gui: no compositor; transparent windows are drawn opaque\n");
    b.ws.warned_no_compositor = true;
  }
  return false;
}

Uint32 creation_flags(const ViewportOptions& o) {
  Uint32 flags = 0;
  if (o.decorations == false) flags |= SDL_WINDOW_BORDERLESS;
  if (o.taskbar == false) flags |= SDL_WINDOW_SKIP_TASKBAR;
  if (o.window_level == WindowLevel::AlwaysOnTop) flags |= SDL_WINDOW_ALWAYS_ON_TOP;
  if (o.visible == false) flags |= SDL_WINDOW_HIDDEN;
  if (o.resizable == true) flags |= SDL_WINDOW_RESIZABLE;
  return flags;
}

// The window's place is the one asked for until the window manager tells another.
void move_to(NativeWindow& w, Pos2 pos) {
  const bkl_core_x11::ScreenPoint at{int(std::lround(pos.x)), int(std::lround(pos.y))};
  SDL_SetWindowPosition(w.win, at.x, at.y);
  w.place.at = at;
}

// SDL moves a window to the place it believes the window is at when it changes what the window
// manager may resize it to (a new size of a window that cannot be resized, a least size or the
// resizable flag itself), and that belief can be off by the frame's place (see window_place.hpp):
// a sticker grown by a line was sent off the screen. Before such a change SDL's belief is set
// right; where it is right nothing moves.
bool sdl_moves_to_its_place(const ViewportCommand& c, SDL_Window* win) {
  if (std::holds_alternative<cmd::InnerSize>(c)) return (SDL_GetWindowFlags(win) & SDL_WINDOW_RESIZABLE) == 0;
  return std::holds_alternative<cmd::MinInnerSize>(c) || std::holds_alternative<cmd::Resizable>(c);
}

// The place known here follows this connection's events only, and another one (the system
// interface's, which slides the board) may have moved the window since: it is sent only where SDL
// would otherwise send its own, and never before other changes. Sent before the change of the
// board's place and size at the end of its slide, the strip's place from before the slide put the
// board back at its first step once the slide had reached its end.
void correct_sdl_place(NativeWindow& w) {
  if (!w.place.at) return;
  int x = 0, y = 0;
  SDL_GetWindowPosition(w.win, &x, &y);
  if (x != w.place.at->x || y != w.place.at->y) SDL_SetWindowPosition(w.win, w.place.at->x, w.place.at->y);
}

// SDL stamps its request for a window with the last press or key it saw itself; presses and
// hotkeys now come past it, so where one did, the request carries the newest user time any of our
// windows has.
void raise_for_user(const Backend& b, SDL_Window* win) {
  const std::uint32_t told = bkl_core_x11::last_user_time();
  if (told == 0) {
    SDL_RaiseWindow(win);
    return;
  }
  std::vector<unsigned long> ours;
  for (const auto& [id, w] : b.ws.windows) {
    if (w->xid != 0) ours.push_back(w->xid);
  }
  raise_with_time(win, bkl_core_x11::newest_user_time(b.ws.display, ours, told));
}

void apply_command(Backend& b, ViewportId vp, const ViewportCommand& c, bool from_options) {
  NativeWindow* w = b.ws.find(vp);
  if (!w) return;
  SDL_Window* win = w->win;
  if (sdl_moves_to_its_place(c, win)) correct_sdl_place(*w);
  std::visit(
      [&](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, cmd::Title>) {
          SDL_SetWindowTitle(win, v.title.c_str());
        } else if constexpr (std::is_same_v<T, cmd::OuterPosition>) {
          if (from_options &&
              !registered_position_applies(b.ctx.is_dragging(vp), w->last_position_command, b.ctx.clock_now())) {
            return;
          }
          if (!from_options) w->last_position_command = b.ctx.clock_now();
          move_to(*w, v.pos);
        } else if constexpr (std::is_same_v<T, cmd::InnerSize>) {
          SDL_SetWindowSize(win, std::max(1, int(std::lround(v.size.x))), std::max(1, int(std::lround(v.size.y))));
        } else if constexpr (std::is_same_v<T, cmd::MinInnerSize>) {
          SDL_SetWindowMinimumSize(win, int(std::lround(v.size.x)), int(std::lround(v.size.y)));
        } else if constexpr (std::is_same_v<T, cmd::Transparent>) {
          // The visual is fixed at creation: make the window anew with its current options.
          if (const ViewportOptions* o = b.ctx.options_of(vp)) {
            ViewportOptions copy = *o;
            destroy_window(b, vp);
            create_window(b, vp, copy);
          }
          return;
        } else if constexpr (std::is_same_v<T, cmd::Decorations>) {
          SDL_SetWindowBordered(win, v.on ? SDL_TRUE : SDL_FALSE);
          // SDL writes the Motif hints anew for the decorations, with every function allowed.
          const ViewportOptions* o = b.ctx.options_of(vp);
          if (o && o->user_placeable == false) withhold_user_placing(win, v.on);
        } else if constexpr (std::is_same_v<T, cmd::Taskbar>) {
          set_skip_taskbar(win, !v.on);
        } else if constexpr (std::is_same_v<T, cmd::Level>) {
          SDL_SetWindowAlwaysOnTop(win, v.level == WindowLevel::AlwaysOnTop ? SDL_TRUE : SDL_FALSE);
        } else if constexpr (std::is_same_v<T, cmd::Visible>) {
          if (v.on) {
            // Mapped by hand, not by SDL's show: without a window manager SDL's show also gives the
            // window the keyboard, and a sticker shown again would take the letters the user is
            // typing into another program. With one, the map is the same request either way.
            if (!map_without_wait(win)) SDL_ShowWindow(win);
            // Mapped again, a window's place as SDL reads it from X can come out off (a configure
            // event read against the window manager's frame counts the frame's offset twice):
            // the window is put back at its registered place, which is where it was.
            if (const ViewportOptions* o = b.ctx.options_of(vp); o && o->position) move_to(*w, *o->position);
          } else {
            SDL_HideWindow(win);
            unmap_not_yet_shown(win);
          }
        } else if constexpr (std::is_same_v<T, cmd::Resizable>) {
          SDL_SetWindowResizable(win, v.on ? SDL_TRUE : SDL_FALSE);
        } else if constexpr (std::is_same_v<T, cmd::Focus>) {
          raise_for_user(b, win);
        } else if constexpr (std::is_same_v<T, cmd::Opacity>) {
          SDL_SetWindowOpacity(win, std::clamp(v.alpha, 0.0f, 1.0f));
        }
        if (NativeWindow* again = b.ws.find(vp)) update_info(b, *again);
      },
      c);
}

}  // namespace

// [SECTION] Window set

NativeWindow* WindowSet::find(ViewportId vp) const {
  auto it = windows.find(vp);
  return it == windows.end() ? nullptr : it->second.get();
}

NativeWindow* WindowSet::by_sdl(Uint32 sdl_id) const {
  auto it = by_sdl_id.find(sdl_id);
  return it == by_sdl_id.end() ? nullptr : it->second;
}

NativeWindow* WindowSet::by_press_child(uint32_t child) const {
  for (const auto& [id, w] : windows) {
    if (w->press_child != 0 && w->press_child == child) return w.get();
  }
  return nullptr;
}

void Backend::surface_error(const std::string& what) const {
  bkl_core::trace::err("bkl-gui: {}\n", what);
  if (opts.on_surface_error) opts.on_surface_error(what);
}

// [SECTION] Opening and closing

bkl_core::Status open_backend(Backend& b) {
  SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
  SDL_SetHint(SDL_HINT_IME_SUPPORT_EXTENDED_TEXT, "1");
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  // Windows are drawn on the CPU and put on screen through X (shared memory where the server
  // offers it); without this SDL would route window images through a GL texture.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    return bkl_core::fail(fmt::format("display not available: {}", SDL_GetError()));
  }
  WindowSet& ws = b.ws;
  ws.root = SDL_CreateWindow(std::string(ROOT_TITLE).c_str(), 0, 0, 1, 1,
                             SDL_WINDOW_HIDDEN | SDL_WINDOW_SKIP_TASKBAR);
  if (!ws.root) return bkl_core::fail(fmt::format("root window not created: {}", SDL_GetError()));
  PaintState& ps = b.ps;
  ps.glyphs = GlyphCache::create(b.opts.font_files);
  ps.glyphs->set_page_added([&ps](GlyphPage& page) { ps.renderer.make_page_texture(page); });
  ps.shape_atlas = make_shape_atlas();
  ps.renderer.upload_shape_atlas(*ps.shape_atlas);
  ps.imgui = ImGui::CreateContext(ps.shape_atlas.get());
  configure_imgui_io(ImGui::GetIO());
  b.ctx.set_fonts(ps.glyphs->fonts());
  b.ctx.set_clipboard_reader(clipboard_text);
  b.ctx.set_clipboard_data_reader(clipboard_data);
  b.ctx.set_clipboard_offers_reader(clipboard_offers);
  ws.display = x11_display_of(ws.root);
  // A pointer moving anywhere on the screen would otherwise wake the loop at each move.
  drop_root_raw_events(ws.display);
  ws.argb_visual = find_argb_visual(ws.display);
  // The window manager's configure events, to follow where each window lies.
  SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
  SDL_StartTextInput();
  return {};
}

void close_backend(Backend& b) {
  std::vector<ViewportId> ids;
  for (auto& [id, w] : b.ws.windows) ids.push_back(id);
  for (ViewportId id : ids) destroy_window(b, id);
  b.ctx.set_fonts(fixed_fonts());
  b.ctx.set_clipboard_reader({});
  b.ctx.set_clipboard_data_reader({});
  b.ctx.set_clipboard_offers_reader({});
  b.clipboard.reset();
  if (b.ps.imgui) ImGui::DestroyContext(b.ps.imgui);
  b.ps.imgui = nullptr;
  b.ps.shape_atlas.reset();
  b.ps.glyphs.reset();
  for (auto& [k, c] : b.ps.cursors) {
    if (c) SDL_FreeCursor(c);
  }
  b.ps.cursors.clear();
  if (b.ws.root) SDL_DestroyWindow(b.ws.root);
  b.ws = WindowSet{};
}

// [SECTION] Creating and destroying windows

void create_window(Backend& b, ViewportId id, const ViewportOptions& o) {
  WindowSet& ws = b.ws;
  bool transparent = o.transparent.value_or(false) && can_be_transparent(b);
  int x = o.position ? int(std::lround(o.position->x)) : int(SDL_WINDOWPOS_UNDEFINED);
  int y = o.position ? int(std::lround(o.position->y)) : int(SDL_WINDOWPOS_UNDEFINED);
  int w = o.inner_size ? std::max(1, int(std::lround(o.inner_size->x))) : DEFAULT_W;
  int h = o.inner_size ? std::max(1, int(std::lround(o.inner_size->y))) : DEFAULT_H;

  // SDL's X11 back end maps a window as one to focus. A window that must not take the keyboard
  // from the program the user is typing into is made hidden, marked with a user time of 0 (the
  // window manager's sign not to focus it when mapped) and as a window the window manager never
  // gives the keyboard (until the user clicks it), and only then shown.
  const bool take_focus = o.active.value_or(false);
  const bool show_later = !take_focus && o.visible != false;
  Uint32 flags = creation_flags(o);
  if (show_later) flags |= SDL_WINDOW_HIDDEN;
  if (transparent) SDL_SetHint(SDL_HINT_VIDEO_X11_WINDOW_VISUALID, fmt::format("{:#x}", *ws.argb_visual).c_str());
  SDL_Window* win = SDL_CreateWindow(o.title.c_str(), x, y, w, h, flags);
  SDL_SetHint(SDL_HINT_VIDEO_X11_WINDOW_VISUALID, "");
  if (!win) {
    b.surface_error(fmt::format("window \"{}\" not created: {}", o.title, SDL_GetError()));
    return;
  }
  // Before the window is shown, so that the window manager never offers a move or a resize.
  if (o.user_placeable == false) withhold_user_placing(win, o.decorations.value_or(true));
  if (show_later) {
    set_user_time(win, 0);
    set_accepts_key(win, false);
    // Fifty stickers at start must not wait for fifty maps one after another: the window is
    // painted as soon as it is made, and again when its map is seen.
    if (!map_without_wait(win)) SDL_ShowWindow(win);
  }
  if (o.min_inner_size) {
    SDL_SetWindowMinimumSize(win, int(std::lround(o.min_inner_size->x)), int(std::lround(o.min_inner_size->y)));
  }
  auto nw = std::make_unique<NativeWindow>();
  nw->id = id;
  nw->win = win;
  nw->sdl_id = SDL_GetWindowID(win);
  nw->xid = x11_window_of(win).value_or(0);
  if (b.grabs && nw->xid != 0) {
    // The child goes over another connection: the server must have made the window first.
    sync_display(ws.display);
    if (auto child = grab_presses(*b.grabs, uint32_t(nw->xid))) {
      nw->press_child = *child;
    } else {
      b.surface_error(fmt::format("window \"{}\": its presses could not be held; a drag out of it may lose the "
                                  "pointer", o.title));
    }
  }
  if (o.position) nw->place.at = bkl_core_x11::ScreenPoint{x, y};
  nw->transparent = transparent;
  ws.by_sdl_id[nw->sdl_id] = nw.get();
  NativeWindow& ref = *nw;
  ws.windows[id] = std::move(nw);
  update_info(b, ref);
  b.ctx.request_repaint_of(id);
}

void destroy_window(Backend& b, ViewportId id) {
  auto it = b.ws.windows.find(id);
  if (it == b.ws.windows.end()) return;
  NativeWindow& w = *it->second;
  b.ws.by_sdl_id.erase(w.sdl_id);
  if (b.grabs && w.press_child != 0) forget_presses(*b.grabs, w.press_child);
  if (w.win) SDL_DestroyWindow(w.win);
  b.ws.windows.erase(it);
}

// [SECTION] Changes and commands

void apply_changes(Backend& b, const WindowChanges& ch) {
  for (ViewportId id : ch.closed) {
    // Told while the window is still there, so that the keyboard it holds can go back first. Not
    // when the server has said the keyboard left it (a menu closed by a click on another program):
    // where it went is the user's doing, or the window manager's, whose word on it may still be to
    // come. Judged by that word, the give-back (set at the server's current time) once found the
    // menu still named active under xfwm4 and put the keyboard back in the sticker the menu was
    // opened from, after the user had clicked another program.
    if (const NativeWindow* w = b.ws.find(id); w && b.opts.on_window_closing) {
      if (auto xid = x11_window_of(w->win)) {
        if (w->key_left) {
          bkl_core::trace::print("[focus] 0x{:x} closes without the keyboard: gives nothing back\n", *xid);
        } else {
          b.opts.on_window_closing(*xid);
        }
      }
    }
    destroy_window(b, id);
  }
  for (const auto& reg : ch.created) create_window(b, reg.id, reg.options);
  for (const auto& [id, cmds] : ch.updated) {
    for (const auto& c : cmds) apply_command(b, id, c, true);
  }
}

void apply_output(Backend& b, const FrameOutput& out) {
  for (const auto& [vp, c] : out.commands) apply_command(b, vp, c, false);
  if (out.copied_text) {
    SDL_SetClipboardText(out.copied_text->c_str());
    b.clipboard_peers.self = uint32_t(x11_clipboard_owner(b.ws.display));
  }
}

}  // namespace bkl_gui::native

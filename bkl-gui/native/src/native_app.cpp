/*
 * Runs the native event loop on SDL: a hidden 1×1 root window owns a GL context that every
 * window's context shares, along with one renderer and one font atlas. Each pass waits for events,
 * queues them per window, runs the root frame (which reports windows to close, create or update),
 * then paints only the windows the scheduler reports as due. When layout asked for glyphs the
 * atlas lacks, the atlas is rebuilt after the painting. Other threads can stop or wake the loop
 * through request_quit and the waker handed to the scheduler.
 */
#include "native_app.hpp"

// Sections: window records; event routing; window creation and option changes; painting;
// the loop.

#include <SDL.h>
#include <fmt/core.h>
#include <imgui.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>

#include "bkl_core/utf8.hpp"
#include "draw.hpp"
#include "gl_renderer.hpp"
#include "im_fonts.hpp"
#include "sdl_input.hpp"
#include "x11_util.hpp"

namespace bkl_gui::native {
namespace {

// Set by request_quit from any thread and checked before each pass; run clears it when it starts.
std::atomic<bool> QUIT{false};
// The SDL user-event type registered in open; while it is 0, push_wake posts nothing.
std::atomic<Uint32> WAKE_EVENT{0};
// Guards the SDL calls in push_wake and clipboard_text, which may come while SDL is not
// initialised.
std::atomic<bool> SDL_UP{false};

// Even without events or deadlines, a pass and its root frame run at least this often.
constexpr int MAX_WAIT_MS = 250;
constexpr int DEFAULT_W = 400;
constexpr int DEFAULT_H = 300;

// Posts an empty event of the registered type so SDL_WaitEventTimeout returns early; handle drops
// it.
void push_wake() {
  Uint32 type = WAKE_EVENT.load();
  if (!SDL_UP.load() || type == 0) return;
  SDL_Event ev{};
  ev.type = type;
  SDL_PushEvent(&ev);
}

// --- Window records ---------------------------------------------------------------------------

struct NativeWindow {
  // One per open viewport. Its ImGui context uses the shared atlas, and its GL context shares
  // objects with the root context.
  ViewportId id{};
  SDL_Window* win{nullptr};
  SDL_GLContext gl{nullptr};
  ImGuiContext* im{nullptr};
  Uint32 sdl_id{0};
  // Input that waits here until the window paints, then goes to run_frame in one batch.
  std::vector<InputEvent> pending{};
  CursorIcon cursor{CursorIcon::Default};
  // True between the first non-empty preedit and the commit or empty preedit that ends it.
  bool composing{false};
  bool transparent{false};  // created with a 32-bit visual under a compositor
  // When a frame command last moved the window; it decides whether a position from the registered
  // options still applies.
  std::optional<Instant> last_position_command{};
};

// All native state for one run. by_sdl_id mirrors windows for routing events by SDL window id;
// create and destroy keep both maps in step.
struct Backend {
  GuiContext& ctx;
  const RunOptions& opts;
  SDL_Window* root{nullptr};
  SDL_GLContext root_gl{nullptr};
  GlRenderer renderer{};
  std::unique_ptr<ImFonts> fonts{};
  void* display{nullptr};
  std::optional<unsigned long> argb_visual{};
  bool warned_no_compositor{false};
  std::vector<InputEvent> root_pending{};
  std::map<ViewportId, std::unique_ptr<NativeWindow>> windows{};
  std::unordered_map<Uint32, NativeWindow*> by_sdl_id{};
  std::map<SDL_SystemCursor, SDL_Cursor*> cursors{};
  SDL_SystemCursor current_cursor{SDL_SYSTEM_CURSOR_ARROW};
  bool captured{false};
  bool quit{false};

  Backend(GuiContext& c, const RunOptions& o) : ctx(c), opts(o) {}

  NativeWindow* find(ViewportId vp) {
    auto it = windows.find(vp);
    return it == windows.end() ? nullptr : it->second.get();
  }
  void surface_error(const std::string& what) {
    fmt::print(stderr, "bkl-gui: {}\n", what);
    if (opts.on_surface_error) opts.on_surface_error(what);
  }

  // --- Event routing --------------------------------------------------------------------------

  void update_info(NativeWindow& w) {
    // Reads position, size, drawable size and frame borders from SDL into the context's viewport
    // info, starting from the stored info so fields not set here keep their values.
    int x = 0, y = 0, iw = 0, ih = 0, dw = 0, dh = 0;
    SDL_GetWindowPosition(w.win, &x, &y);
    SDL_GetWindowSize(w.win, &iw, &ih);
    SDL_GL_GetDrawableSize(w.win, &dw, &dh);
    int top = 0, left = 0, bottom = 0, right = 0;
    // A failed border query counts as a frame of zero width, so the outer rect equals the inner
    // one.
    if (SDL_GetWindowBordersSize(w.win, &top, &left, &bottom, &right) != 0) top = left = bottom = right = 0;
    ViewportInfo info = ctx.viewport_info(w.id);
    info.inner_rect = Rect::from_min_size({float(x), float(y)}, {float(iw), float(ih)});
    info.outer_rect = Rect::from_min_max({float(x - left), float(y - top)}, {float(x + iw + right), float(y + ih + bottom)});
    Uint32 flags = SDL_GetWindowFlags(w.win);
    info.focused = (flags & SDL_WINDOW_INPUT_FOCUS) != 0;
    info.minimized = (flags & SDL_WINDOW_MINIMIZED) != 0;
    // For example, 400 points wide with an 800-pixel drawable gives 2.0; the ratio never goes
    // below 1.
    info.pixels_per_point = iw > 0 ? std::max(1.0f, float(dw) / float(iw)) : 1.0f;
    info.transparent = w.transparent;
    SDL_Rect bounds;
    int display_index = SDL_GetWindowDisplayIndex(w.win);
    if (display_index >= 0 && SDL_GetDisplayBounds(display_index, &bounds) == 0) {
      info.monitor_size = Vec2{float(bounds.w), float(bounds.h)};
    }
    ctx.set_viewport_info(w.id, info);
  }

  // The events of a window wait in its queue until it paints; an event makes it due now.
  void deliver(NativeWindow* w, InputEvent ev) {
    // Events whose window id maps to no record, such as those of the root window, go to the root
    // frame's queue.
    if (!w) {
      root_pending.push_back(std::move(ev));
      return;
    }
    w->pending.push_back(std::move(ev));
    ctx.request_repaint_of(w->id);
  }

  NativeWindow* window_of(Uint32 sdl_id) {
    auto it = by_sdl_id.find(sdl_id);
    return it == by_sdl_id.end() ? nullptr : it->second;
  }

  // Turns SDL preedit updates into Enabled/Preedit/Disabled events. A first "ni" gives Enabled
  // then Preedit "ni"; a later empty text gives Preedit "" then Disabled; an empty text while not
  // composing gives nothing.
  void ime_edit(NativeWindow* w, const char* text, int start, int length) {
    if (!w) return;
    std::string t = text ? text : "";
    if (!t.empty() && !w->composing) deliver(w, ImeEvent{ImeKind::Enabled, {}, 0, 0});
    if (t.empty() && !w->composing) return;
    deliver(w, ImeEvent{ImeKind::Preedit, t, start, length});
    if (t.empty()) deliver(w, ImeEvent{ImeKind::Disabled, {}, 0, 0});
    w->composing = !t.empty();
  }

  void handle(const SDL_Event& e) {
    // The wake event only ends the wait; it carries nothing.
    if (e.type == WAKE_EVENT.load()) return;
    switch (e.type) {
      case SDL_QUIT:
        // Without quit_on_close_request a close request is ignored.
        if (opts.quit_on_close_request) quit = true;
        return;
      case SDL_WINDOWEVENT: {
        NativeWindow* w = window_of(e.window.windowID);
        // Events for the root window or for windows already destroyed are dropped here.
        if (!w) return;
        switch (e.window.event) {
          case SDL_WINDOWEVENT_MOVED:
          case SDL_WINDOWEVENT_SIZE_CHANGED:
          case SDL_WINDOWEVENT_RESIZED:
          case SDL_WINDOWEVENT_EXPOSED:
          case SDL_WINDOWEVENT_SHOWN:
            update_info(*w);
            ctx.request_repaint_of(w->id);
            break;
          case SDL_WINDOWEVENT_FOCUS_GAINED:
          case SDL_WINDOWEVENT_FOCUS_LOST:
            update_info(*w);
            deliver(w, WindowFocusedEvent{e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED});
            break;
          case SDL_WINDOWEVENT_LEAVE: deliver(w, PointerGoneEvent{}); break;
          default: break;
        }
        return;
      }
      case SDL_MOUSEMOTION:
        deliver(window_of(e.motion.windowID), PointerMovedEvent{{float(e.motion.x), float(e.motion.y)}});
        return;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP: {
        auto b = map_button(e.button.button);
        if (!b) return;
        deliver(window_of(e.button.windowID),
                PointerButtonEvent{{float(e.button.x), float(e.button.y)}, *b, e.type == SDL_MOUSEBUTTONDOWN,
                                   map_modifiers(Uint16(SDL_GetModState()))});
        return;
      }
      case SDL_MOUSEWHEEL: {
        // 50 points per notch; positive y when the wheel turns away from the user.
        float dy = e.wheel.preciseY * 50, dx = -e.wheel.preciseX * 50;
        // With flipped wheels SDL reports reversed values, so both axes are negated back; one
        // notch away from the user gives dy 50.
        if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) dy = -dy, dx = -dx;
        deliver(window_of(e.wheel.windowID), WheelEvent{{dx, dy}, map_modifiers(Uint16(SDL_GetModState()))});
        return;
      }
      case SDL_KEYDOWN:
      case SDL_KEYUP: {
        auto k = map_key(e.key.keysym.sym);
        if (!k) return;
        deliver(window_of(e.key.windowID),
                KeyEvent{*k, e.type == SDL_KEYDOWN, e.key.repeat != 0, map_modifiers(e.key.keysym.mod)});
        return;
      }
      case SDL_TEXTINPUT: {
        NativeWindow* w = window_of(e.text.windowID);
        if (w && w->composing) {
          deliver(w, ImeEvent{ImeKind::Commit, e.text.text, 0, 0});
          deliver(w, ImeEvent{ImeKind::Disabled, {}, 0, 0});
          w->composing = false;
        } else {
          deliver(w, TextEvent{e.text.text});
        }
        return;
      }
      case SDL_TEXTEDITING: ime_edit(window_of(e.edit.windowID), e.edit.text, e.edit.start, e.edit.length); return;
      // The extended variant carries text that SDL allocated for this event, so it is freed after
      // use; the plain variant's text is inline.
      case SDL_TEXTEDITING_EXT:
        ime_edit(window_of(e.editExt.windowID), e.editExt.text, e.editExt.start, e.editExt.length);
        SDL_free(e.editExt.text);
        return;
      default: return;
    }
  }

  // --- Window creation and option changes ------------------------------------------------------

  bool make_root_current() { return SDL_GL_MakeCurrent(root, root_gl) == 0; }

  // Opens the SDL window and its GL and ImGui contexts for a viewport. A failure is reported
  // through surface_error and leaves no record.
  void create(ViewportId id, const ViewportOptions& o) {
    bool transparent = o.transparent.value_or(false);
    if (transparent) {
      bool comp = compositor_running(display);
      // A transparent window needs both a running compositor and a 32-bit visual; otherwise it is
      // made opaque and the warning is printed once per run.
      if (!comp || !argb_visual) {
        if (!warned_no_compositor) {
          fmt::print(stderr, "bkl-gui: no compositor; transparent windows are drawn opaque\n");
          warned_no_compositor = true;
        }
        transparent = false;
      }
    }
    Uint32 flags = SDL_WINDOW_OPENGL;
    // The options are optional, so each flag is set only when the option is given with that exact
    // value.
    if (o.decorations == false) flags |= SDL_WINDOW_BORDERLESS;
    if (o.taskbar == false) flags |= SDL_WINDOW_SKIP_TASKBAR;
    if (o.window_level == WindowLevel::AlwaysOnTop) flags |= SDL_WINDOW_ALWAYS_ON_TOP;
    if (o.visible == false) flags |= SDL_WINDOW_HIDDEN;
    if (o.resizable == true) flags |= SDL_WINDOW_RESIZABLE;
    int x = o.position ? int(std::lround(o.position->x)) : int(SDL_WINDOWPOS_UNDEFINED);
    int y = o.position ? int(std::lround(o.position->y)) : int(SDL_WINDOWPOS_UNDEFINED);
    int w = o.inner_size ? std::max(1, int(std::lround(o.inner_size->x))) : DEFAULT_W;
    int h = o.inner_size ? std::max(1, int(std::lround(o.inner_size->y))) : DEFAULT_H;

    SDL_SetHint(SDL_HINT_WINDOW_NO_ACTIVATION_WHEN_SHOWN, o.active == false ? "1" : "0");
    if (transparent) SDL_SetHint(SDL_HINT_VIDEO_X11_WINDOW_VISUALID, fmt::format("{:#x}", *argb_visual).c_str());
    SDL_Window* win = SDL_CreateWindow(o.title.c_str(), x, y, w, h, flags);
    // The visual hint is cleared right after creation so later windows get the default visual.
    SDL_SetHint(SDL_HINT_VIDEO_X11_WINDOW_VISUALID, "");
    if (!win) {
      surface_error(fmt::format("window \"{}\" not created: {}", o.title, SDL_GetError()));
      return;
    }
    if (o.min_inner_size) {
      SDL_SetWindowMinimumSize(win, int(std::lround(o.min_inner_size->x)), int(std::lround(o.min_inner_size->y)));
    }
    // The root context is made current first so that the new context shares the program, buffers
    // and textures made in it.
    make_root_current();
    SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 1);
    SDL_GLContext gl = SDL_GL_CreateContext(win);
    if (!gl) {
      surface_error(fmt::format("GL context for \"{}\" not created: {}", o.title, SDL_GetError()));
      SDL_DestroyWindow(win);
      return;
    }
    // Swapping never waits for vertical sync; the event wait paces the loop.
    SDL_GL_SetSwapInterval(0);
    auto nw = std::make_unique<NativeWindow>();
    nw->id = id;
    nw->win = win;
    nw->gl = gl;
    nw->sdl_id = SDL_GetWindowID(win);
    nw->transparent = transparent;
    nw->im = ImGui::CreateContext(fonts->atlas());
    ImGui::SetCurrentContext(nw->im);
    ImGuiIO& io = ImGui::GetIO();
    // No ini or log files are written for these contexts.
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    // ImGui never sets the cursor; update_cursor_and_capture picks it from the window under the
    // pointer.
    io.ConfigFlags |= ImGuiConfigFlags_NoMouseCursorChange;
    by_sdl_id[nw->sdl_id] = nw.get();
    // The reference is taken before the unique_ptr is moved into the map.
    NativeWindow& ref = *nw;
    windows[id] = std::move(nw);
    update_info(ref);
    ctx.request_repaint_of(id);
  }

  // Removes the SDL id mapping first, so any later events of this window are dropped; the root
  // context is made current before the window's context is deleted.
  void destroy(ViewportId id) {
    auto it = windows.find(id);
    if (it == windows.end()) return;
    NativeWindow& w = *it->second;
    by_sdl_id.erase(w.sdl_id);
    if (w.im) ImGui::DestroyContext(w.im);
    make_root_current();
    if (w.gl) SDL_GL_DeleteContext(w.gl);
    if (w.win) SDL_DestroyWindow(w.win);
    windows.erase(it);
  }

  // Applies one command to a viewport. from_options is true for updates of registered options and
  // false for commands a frame returned.
  void apply(ViewportId vp, const ViewportCommand& c, bool from_options) {
    NativeWindow* w = find(vp);
    if (!w) return;
    SDL_Window* win = w->win;
    std::visit(
        [&](const auto& v) {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, cmd::Title>) {
            SDL_SetWindowTitle(win, v.title.c_str());
          } else if constexpr (std::is_same_v<T, cmd::OuterPosition>) {
            // A position from the options is skipped when registered_position_applies rejects it,
            // given whether the viewport is being dragged and when a frame last moved it.
            if (from_options &&
                !registered_position_applies(ctx.is_dragging(vp), w->last_position_command, ctx.clock_now())) {
              return;
            }
            if (!from_options) w->last_position_command = ctx.clock_now();
            SDL_SetWindowPosition(win, int(std::lround(v.pos.x)), int(std::lround(v.pos.y)));
          } else if constexpr (std::is_same_v<T, cmd::InnerSize>) {
            SDL_SetWindowSize(win, std::max(1, int(std::lround(v.size.x))), std::max(1, int(std::lround(v.size.y))));
          } else if constexpr (std::is_same_v<T, cmd::MinInnerSize>) {
            SDL_SetWindowMinimumSize(win, int(std::lround(v.size.x)), int(std::lround(v.size.y)));
          } else if constexpr (std::is_same_v<T, cmd::Transparent>) {
            // The visual is fixed at creation: make the window anew with its current options.
            if (const ViewportOptions* o = ctx.options_of(vp)) {
              // The options are copied because destroy and create may change what options_of
              // points at.
              ViewportOptions copy = *o;
              destroy(vp);
              create(vp, copy);
            }
            // The record was replaced and create already refreshed its info, so this skips the
            // update below.
            return;
          } else if constexpr (std::is_same_v<T, cmd::Decorations>) {
            SDL_SetWindowBordered(win, v.on ? SDL_TRUE : SDL_FALSE);
          } else if constexpr (std::is_same_v<T, cmd::Taskbar>) {
            set_skip_taskbar(win, !v.on);
          } else if constexpr (std::is_same_v<T, cmd::Level>) {
            SDL_SetWindowAlwaysOnTop(win, v.level == WindowLevel::AlwaysOnTop ? SDL_TRUE : SDL_FALSE);
          } else if constexpr (std::is_same_v<T, cmd::Visible>) {
            if (v.on) {
              SDL_ShowWindow(win);
            } else {
              SDL_HideWindow(win);
            }
          } else if constexpr (std::is_same_v<T, cmd::Resizable>) {
            SDL_SetWindowResizable(win, v.on ? SDL_TRUE : SDL_FALSE);
          } else if constexpr (std::is_same_v<T, cmd::Focus>) {
            SDL_RaiseWindow(win);
          } else if constexpr (std::is_same_v<T, cmd::Opacity>) {
            SDL_SetWindowOpacity(win, std::clamp(v.alpha, 0.0f, 1.0f));
          }
          // The lookup is repeated because the record may no longer exist.
          if (NativeWindow* again = find(vp)) update_info(*again);
        },
        c);
  }

  void apply_changes(const WindowChanges& ch) {
    // Closing before creating lets a viewport id that was closed and registered again in the same
    // frame get a fresh window.
    for (ViewportId id : ch.closed) destroy(id);
    for (const auto& reg : ch.created) create(reg.id, reg.options);
    for (const auto& [id, cmds] : ch.updated) {
      for (const auto& c : cmds) apply(id, c, true);
    }
  }

  void apply_output(const FrameOutput& out) {
    for (const auto& [vp, c] : out.commands) apply(vp, c, false);
    if (out.copied_text) SDL_SetClipboardText(out.copied_text->c_str());
  }

  // --- Painting --------------------------------------------------------------------------------

  void paint(NativeWindow& w) {
    // Runs one frame of the window and draws its shapes with ImGui into this window's framebuffer.
    // Its context must be current before any GL call.
    if (SDL_GL_MakeCurrent(w.win, w.gl) != 0) {
      surface_error(fmt::format("GL context not current: {}", SDL_GetError()));
      return;
    }
    const PaintFn* fn = ctx.paint_of(w.id);
    // The queue is moved out and then cleared, so events arriving during the frame start a fresh
    // queue.
    std::vector<InputEvent> events = std::move(w.pending);
    w.pending.clear();
    FrameOutput out = ctx.run_frame(w.id, std::move(events), fn ? *fn : PaintFn{});
    w.cursor = out.cursor;
    // SDL keeps a single text input rect, so only the window with keyboard focus sets it.
    if (out.ime_rect && SDL_GetKeyboardFocus() == w.win) {
      SDL_Rect r{int(out.ime_rect->min.x), int(out.ime_rect->min.y), int(out.ime_rect->width()),
                 int(out.ime_rect->height())};
      SDL_SetTextInputRect(&r);
    }

    int iw = 0, ih = 0, dw = 0, dh = 0;
    SDL_GetWindowSize(w.win, &iw, &ih);
    SDL_GL_GetDrawableSize(w.win, &dw, &dh);
    ImGui::SetCurrentContext(w.im);
    ImGuiIO& io = ImGui::GetIO();
    // Display size is in points and at least 1×1; the framebuffer scale maps it to drawable
    // pixels.
    io.DisplaySize = ImVec2(float(std::max(iw, 1)), float(std::max(ih, 1)));
    io.DisplayFramebufferScale = ImVec2(iw > 0 ? float(dw) / float(iw) : 1.0f, ih > 0 ? float(dh) / float(ih) : 1.0f);
    // A fixed step is given because animation timing comes from the context's clock, not from
    // ImGui.
    io.DeltaTime = 1.0f / 60.0f;
    ImGui::NewFrame();
    // All drawing goes into the background draw list; no ImGui windows are made.
    draw_shapes(out.shapes, *ImGui::GetBackgroundDrawList(), *fonts, {io.DisplaySize.x, io.DisplaySize.y});
    ImGui::Render();
    renderer.render(*ImGui::GetDrawData(), dw, dh);
    SDL_GL_SwapWindow(w.win);
    // Commands are applied after the swap; a Transparent command can destroy and recreate this
    // window.
    apply_output(out);
  }

  // Shows the cursor that the window under the pointer asked for in its last frame, creating each
  // system cursor once and keeping it until close.
  void update_cursor_and_capture() {
    SDL_Window* hovered = SDL_GetMouseFocus();
    CursorIcon icon = CursorIcon::Default;
    for (auto& [id, w] : windows) {
      if (w->win == hovered) icon = w->cursor;
    }
    SDL_SystemCursor want = map_cursor(icon);
    if (want != current_cursor) {
      auto [it, fresh] = cursors.try_emplace(want, nullptr);
      if (fresh) it->second = SDL_CreateSystemCursor(want);
      // A cursor SDL failed to create stays null in the map and is never set.
      if (it->second) SDL_SetCursor(it->second);
      current_cursor = want;
    }
    bool down = SDL_GetMouseState(nullptr, nullptr) != 0;
    // The mouse is captured while any button is held, so a drag that leaves the window keeps
    // reporting to it.
    if (down != captured) {
      SDL_CaptureMouse(down ? SDL_TRUE : SDL_FALSE);
      captured = down;
    }
  }

  // The atlas texture belongs to the share group, so it is rebuilt with the root context current;
  // every window repaints because glyph positions in the atlas changed.
  void rebuild_atlas() {
    make_root_current();
    fonts->build();
    renderer.upload_atlas(*fonts->atlas());
    for (auto& [id, w] : windows) ctx.request_repaint_of(id);
  }

  // --- The loop --------------------------------------------------------------------------------

  bkl_core::Status open() {
    // Sets the hints before SDL_Init, then makes the root window and context, the renderer and the
    // fonts in that order, since the renderer and the atlas upload need a current context.
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    SDL_SetHint(SDL_HINT_IME_SUPPORT_EXTENDED_TEXT, "1");
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    // Closing the last window does not end the run by itself.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
      return bkl_core::fail(fmt::format("display not available: {}", SDL_GetError()));
    }
    SDL_UP = true;
    WAKE_EVENT = SDL_RegisterEvents(1);
    // A compatibility context takes the window's own visual, which a transparent window needs.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, 0);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    // The root window is never shown; it only holds the context the others share.
    root = SDL_CreateWindow(std::string(ROOT_TITLE).c_str(), 0, 0, 1, 1,
                            SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN | SDL_WINDOW_SKIP_TASKBAR);
    if (!root) return bkl_core::fail(fmt::format("root window not created: {}", SDL_GetError()));
    root_gl = SDL_GL_CreateContext(root);
    if (!root_gl) return bkl_core::fail(fmt::format("GL context not created: {}", SDL_GetError()));
    SDL_GL_MakeCurrent(root, root_gl);
    SDL_GL_SetSwapInterval(0);
    if (!renderer.init()) return bkl_core::fail("GL renderer not available");
    fonts = ImFonts::create(opts.font_files);
    fonts->build();
    renderer.upload_atlas(*fonts->atlas());
    ctx.set_fonts(fonts->fonts());
    ctx.set_clipboard_reader(clipboard_text);
    display = x11_display_of(root);
    argb_visual = find_argb_visual(display);
    SDL_StartTextInput();
    // From here on, scheduling a deadline from another thread wakes the event wait.
    ctx.scheduler()->set_waker(push_wake);
    return {};
  }

  // Also runs after a failed open, so each step checks what exists. The context's fonts are
  // swapped out before fonts is reset, since the functions from fonts() point into that object.
  void close() {
    ctx.scheduler()->set_waker({});
    std::vector<ViewportId> ids;
    for (auto& [id, w] : windows) ids.push_back(id);
    for (ViewportId id : ids) destroy(id);
    ctx.set_fonts(fixed_fonts());
    ctx.set_clipboard_reader({});
    if (root_gl) {
      make_root_current();
      renderer.destroy();
      SDL_GL_DeleteContext(root_gl);
    }
    fonts.reset();
    for (auto& [k, c] : cursors) {
      if (c) SDL_FreeCursor(c);
    }
    if (root) SDL_DestroyWindow(root);
    SDL_UP = false;
    SDL_Quit();
  }

  void wait_for_events() {
    int timeout = MAX_WAIT_MS;
    // For example, a deadline 30.2 ms away gives a 31 ms wait; a deadline already past gives 0,
    // which polls without waiting.
    if (auto d = ctx.scheduler()->next_deadline()) {
      auto ms = std::chrono::ceil<std::chrono::milliseconds>(*d - ctx.clock_now()).count();
      timeout = int(std::clamp<int64_t>(ms, 0, MAX_WAIT_MS));
    }
    SDL_Event e;
    bool got = timeout > 0 ? SDL_WaitEventTimeout(&e, timeout) != 0 : SDL_PollEvent(&e) != 0;
    // After the first event the whole queue is drained without waiting again.
    while (got) {
      handle(e);
      got = SDL_PollEvent(&e) != 0;
    }
  }

  // One loop iteration; the root frame runs even when no window is due.
  void pass() {
    wait_for_events();
    if (quit || QUIT.load()) return;
    PassStats stats;
    // The root frame registers the windows of this pass.
    std::vector<InputEvent> root_events = std::move(root_pending);
    root_pending.clear();
    FrameOutput root_out = ctx.run_frame(GuiContext::root(), std::move(root_events), root_frame_);
    apply_changes(root_out.windows);
    apply_output(root_out);

    auto t0 = std::chrono::steady_clock::now();
    // Due viewports are painted in the order of known_viewports; a due id with no native window is
    // dropped.
    auto due = ctx.scheduler()->take_due(ctx.clock_now());
    for (ViewportId id : ctx.known_viewports()) {
      if (std::find(due.begin(), due.end(), id) == due.end()) continue;
      if (NativeWindow* w = find(id)) {
        paint(*w);
        ++stats.painted;
      }
    }
    stats.paint_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    update_cursor_and_capture();
    // The rebuild comes after all painting, so no window draws with a half-built atlas.
    if (fonts->needs_rebuild()) {
      rebuild_atlas();
      stats.atlas_rebuilt = true;
    }
    // Reports the number of windows painted, the time spent painting and whether the atlas was
    // rebuilt.
    if (opts.after_pass) opts.after_pass(stats);
  }

  PaintFn root_frame_{};
};

// The loop while run() is active, for the window-list query (main thread).
Backend* ACTIVE_BACKEND = nullptr;

}  // namespace

// Runs passes until a quit request, SDL quit or keep_running returning false, then tears
// everything down. QUIT is cleared first so a request from an earlier run does not end this one.
bkl_core::Status run(GuiContext& ctx, const PaintFn& root_frame, const RunOptions& opts) {
  QUIT = false;
  Backend b(ctx, opts);
  b.root_frame_ = root_frame;
  // A failed open still calls close to release whatever it had made.
  if (auto st = b.open(); !st) {
    b.close();
    return st;
  }
  ACTIVE_BACKEND = &b;
  while (!b.quit && !QUIT.load() && (!opts.keep_running || opts.keep_running())) b.pass();
  ACTIVE_BACKEND = nullptr;
  b.close();
  return {};
}

// Returns the root's X11 id first, then the other windows' ids in ascending order; empty when no
// run is active.
std::vector<unsigned long> x11_window_ids() {
  std::vector<unsigned long> ids;
  const Backend* b = ACTIVE_BACKEND;
  if (!b) return ids;
  if (auto root = x11_window_of(b->root)) ids.push_back(*root);
  std::vector<unsigned long> others;
  for (const auto& [vp, w] : b->windows) {
    if (auto id = x11_window_of(w->win)) others.push_back(*id);
  }
  // A client's window ids grow with each window it makes: their order is the creation order.
  std::sort(others.begin(), others.end());
  ids.insert(ids.end(), others.begin(), others.end());
  return ids;
}

// Safe to call from another thread: the flag is atomic and the wake event ends the wait at once.
void request_quit() {
  QUIT = true;
  push_wake();
}

// Gives an empty string when SDL is down or the clipboard has no text; the SDL copy is freed after
// it is copied into the string.
std::string clipboard_text() {
  if (!SDL_UP.load() || !SDL_HasClipboardText()) return {};
  char* t = SDL_GetClipboardText();
  std::string s = t ? t : "";
  SDL_free(t);
  return s;
}

}  // namespace bkl_gui::native

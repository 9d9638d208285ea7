// One window's frame to its pixels: run the window pass, turn its shapes into triangles, draw
// them into the window's image and put it on screen (unless the image already shows that very
// frame); then the pointer's shape and capture for
// the whole loop.
#include <SDL.h>
#include <fmt/core.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "backend.hpp"
#include "bkl_core/trace.hpp"
#include "draw.hpp"
#include "present_gate.hpp"
#include "sdl_input.hpp"
#include "x11_display.hpp"
#include "x11_keyboard_focus.hpp"

namespace bkl_gui::native {
namespace {

bool is_argb32(const SDL_PixelFormat& f) {
  return f.BytesPerPixel == 4 && f.Rmask == 0x00FF0000u && f.Gmask == 0x0000FF00u && f.Bmask == 0x000000FFu;
}

// Draws the frame into the window's image (in place when it is 32-bit ARGB, as X gives for
// depth 24 and 32) and puts it on screen. False when the image could not be written or shown.
bool present(Backend& b, NativeWindow& w, SDL_Surface& surface) {
  const bool in_place = is_argb32(*surface.format);
  if (SDL_MUSTLOCK(&surface) && SDL_LockSurface(&surface) != 0) {
    b.surface_error(fmt::format("window image not writable: {}", SDL_GetError()));
    return false;
  }
  PixelTarget target{static_cast<uint32_t*>(surface.pixels), surface.w, surface.h, surface.pitch / 4};
  if (!in_place) {
    b.ps.scratch.resize(size_t(surface.w) * size_t(surface.h));
    target = {b.ps.scratch.data(), surface.w, surface.h, surface.w};
  }
  b.ps.renderer.render(*ImGui::GetDrawData(), b.ps.glyphs->pages(), target);
  if (!in_place) {
    SDL_ConvertPixels(surface.w, surface.h, SDL_PIXELFORMAT_ARGB8888, b.ps.scratch.data(), surface.w * 4,
                      surface.format->format, surface.pixels, surface.pitch);
  }
  if (SDL_MUSTLOCK(&surface)) SDL_UnlockSurface(&surface);
  if (SDL_UpdateWindowSurface(w.win) != 0) {
    b.surface_error(fmt::format("window image not shown: {}", SDL_GetError()));
    return false;
  }
  return true;
}

// The places a window's pass said a press takes the keyboard, to the reader of the presses
// when they changed. Window pixels are drawn one to one, so points are pixels.
void pass_key_zones(Backend& b, NativeWindow& w, const std::optional<std::vector<Rect>>& zones) {
  if (!b.grabs || w.press_child == 0) return;
  std::optional<std::vector<KeyZone>> px;
  if (zones) {
    px.emplace();
    for (const Rect& r : *zones) {
      px->push_back(KeyZone{int(std::floor(r.min.x)), int(std::floor(r.min.y)), int(std::ceil(r.max.x)),
                            int(std::ceil(r.max.y))});
    }
  }
  if (px == w.key_zones) return;
  w.key_zones = px;
  set_key_zones(*b.grabs, w.press_child, std::move(px));
}

// Escape and Enter in the window are held at the server as they are pressed while something in it
// takes the letters (see grab_ending_keys): told before the keys held for the frame's events go on,
// so that an Escape among them is held in turn.
void pass_ending_keys(Backend& b, NativeWindow& w, bool taker) {
  const bool on = taker && !w.composing;
  if (!b.grabs || w.press_child == 0 || on == w.ending_keys) return;
  w.ending_keys = on;
  grab_ending_keys(*b.grabs, w.press_child, on);
}

// A window of ours never holds the keyboard with nowhere for the letters to go. Once a click's
// release or a key has been through a frame, what it did is known: when nothing in the window takes
// keys then (no field has focus, the text is not edited) and the window holds the keyboard, it goes
// back where it came from at once, with the event's own time. Told by the frame after the one that
// took the event: a field a press left gives up its focus only as that frame ends. A key counts
// when it ended the taker the window had (Escape, Enter in a field); one typed before a window's
// taker is there (a new note's editor on its way) waits for it. The keys typed meanwhile were held
// at the server (see hold_keys): they go on once the keyboard is where it belongs. A window that
// lost the keyboard in between decides nothing: its taker ended with that loss (a new sticker took
// the keyboard while the user typed), and a window manager that hands it back a moment later must
// not make that look like the user's doing.
void check_keyboard_kept(Backend& b, NativeWindow& w, const FrameOutput& out) {
  const bool taker = out.ime_rect.has_value();
  const bool had_taker = std::exchange(w.had_taker, taker);
  if (!w.key_check || !w.pending.empty()) return;
  if (!w.key_check->ran) {
    w.key_check->ran = true;
    w.key_check->taker_before = had_taker;
    b.ctx.request_repaint_of(w.id);
    return;
  }
  const NativeWindow::KeyCheck check = *std::exchange(w.key_check, std::nullopt);
  const bool unused = !taker && (check.press || check.taker_before) && !check.left && w.xid != 0 &&
                      b.opts.on_keyboard_unused && x11_input_focus(b.ws.display) == std::optional<unsigned long>(w.xid);
  const bool given = unused && b.opts.on_keyboard_unused(w.xid, check.time);
  if (unused || check.left) {
    bkl_core::trace::print("[focus] 0x{:x} {} after its {} at {}\n", w.xid,
                           given    ? "gives the keyboard back"
                           : unused ? "keeps the keyboard"
                                    : "lost the keyboard",
                           check.press ? "click" : "key", check.time);
  }
  if (!b.grabs) return;
  // The keys typed since go on to where the keyboard now is, once it is there for good.
  if (given && b.opts.keyboard_settled) {
    b.keys_wait = Backend::KeysWait{check.time, std::chrono::steady_clock::now() + KEYS_WAIT_FOR_SETTLING, check.count,
                                    uint32_t(w.xid)};
    return;
  }
  // Kept in the window, they go on there even when a later click in it has been read meanwhile
  // (see let_keys_go).
  const bool kept = taker && !check.left && w.xid != 0 &&
                    x11_input_focus(b.ws.display) == std::optional<unsigned long>(w.xid);
  // Let go, they are read on SDL's connection before a later press waiting for this check is
  // routed (see route_held): the window takes them first, in the order typed.
  if (let_keys_go(*b.grabs, check.time, check.count, kept ? uint32_t(w.xid) : 0) == KeysWent::Yes) {
    sync_display(b.ws.display);
  }
}

}  // namespace

void let_settled_keys_go(Backend& b) {
  if (!b.keys_wait || !b.grabs) return;
  if (std::chrono::steady_clock::now() < b.keys_wait->until && !b.opts.keyboard_settled()) return;
  // Not while the keyboard is still in the window that gave it back, or back there: asked again at
  // the next pass, once the give-back has been made again (the reader's deadline bounds the wait).
  if (let_keys_go(*b.grabs, b.keys_wait->time, b.keys_wait->count, 0, b.keys_wait->left) == KeysWent::NotYet) return;
  b.keys_wait.reset();
}

void paint_window(Backend& b, NativeWindow& w) {
  SDL_Surface* surface = SDL_GetWindowSurface(w.win);
  if (!surface) {
    b.surface_error(fmt::format("window image not available: {}", SDL_GetError()));
    return;
  }
  const PaintFn* fn = b.ctx.paint_of(w.id);
  std::vector<InputEvent> events = std::move(w.pending);
  w.pending.clear();
  if (const size_t end = frame_end(events); end < events.size()) {
    w.pending.assign(std::make_move_iterator(events.begin() + std::ptrdiff_t(end)), std::make_move_iterator(events.end()));
    events.resize(end);
    b.ctx.request_repaint_of(w.id);
  }
  FrameOutput out = b.ctx.run_frame(w.id, std::move(events), fn ? *fn : PaintFn{});
  w.cursor = out.cursor;
  pass_key_zones(b, w, out.key_zones);
  pass_ending_keys(b, w, out.ime_rect.has_value());
  check_keyboard_kept(b, w, out);
  if (out.ime_rect && SDL_GetKeyboardFocus() == w.win) {
    SDL_Rect r{int(out.ime_rect->min.x), int(out.ime_rect->min.y), int(out.ime_rect->width()),
               int(out.ime_rect->height())};
    SDL_SetTextInputRect(&r);
  }

  int iw = 0, ih = 0;
  SDL_GetWindowSize(w.win, &iw, &ih);
  const int dw = surface->w, dh = surface->h;
  ImGui::SetCurrentContext(b.ps.imgui);
  ImGuiIO& io = ImGui::GetIO();
  io.DisplaySize = ImVec2(float(std::max(iw, 1)), float(std::max(ih, 1)));
  io.DisplayFramebufferScale = ImVec2(iw > 0 ? float(dw) / float(iw) : 1.0f, ih > 0 ? float(dh) / float(ih) : 1.0f);
  io.DeltaTime = 1.0f / 60.0f;
  ImGui::NewFrame();
  b.ps.glyphs->begin_frame();
  draw_shapes(out.shapes, *ImGui::GetBackgroundDrawList(), *b.ps.glyphs, {io.DisplaySize.x, io.DisplaySize.y});
  // Glyphs put off by the rasterising budget show in the window's next frame.
  if (b.ps.glyphs->wants_another_frame()) b.ctx.request_repaint_of(w.id);
  ImGui::Render();
  std::vector<GlyphPage>& pages = b.ps.glyphs->pages();
  if (std::any_of(pages.begin(), pages.end(), [](const GlyphPage& p) { return !p.texture || p.dirty(); })) {
    ++b.ps.texture_generation;
  }
  b.ps.renderer.upload_dirty(pages);
  const uint64_t digest = frame_digest(*ImGui::GetDrawData(), surface, dw, dh);
  const PresentFlags flags{w.exposed, w.shown_textures != b.ps.texture_generation};
  if (should_present(w.shown_digest, digest, flags)) {
    w.shown_digest.reset();
    if (present(b, w, *surface)) {
      w.shown_digest = digest;
      w.shown_textures = b.ps.texture_generation;
      w.exposed = false;
    }
  }
  apply_output(b, out);
}

void update_cursor_and_capture(Backend& b) {
  PaintState& ps = b.ps;
  SDL_Window* hovered = SDL_GetMouseFocus();
  CursorIcon icon = CursorIcon::Default;
  for (auto& [id, w] : b.ws.windows) {
    if (w->win == hovered) icon = w->cursor;
  }
  SDL_SystemCursor want = map_cursor(icon);
  if (want != ps.current_cursor) {
    auto [it, fresh] = ps.cursors.try_emplace(want, nullptr);
    if (fresh) it->second = SDL_CreateSystemCursor(want);
    if (it->second) SDL_SetCursor(it->second);
    ps.current_cursor = want;
  }
  bool down = SDL_GetMouseState(nullptr, nullptr) != 0;
  // Only where the pointer grabs are missing does SDL see a button held: it captures only for the
  // window that has the keyboard, so a refused capture is asked for again on the next pass.
  if (down != ps.captured && SDL_CaptureMouse(down ? SDL_TRUE : SDL_FALSE) == 0) ps.captured = down;
}

void trim_glyphs(Backend& b) {
  std::vector<uint64_t> dropped = b.ps.glyphs->trim();
  if (dropped.empty()) return;
  for (uint64_t t : dropped) b.ps.renderer.delete_texture(t);
  ++b.ps.texture_generation;
  for (auto& [id, w] : b.ws.windows) b.ctx.request_repaint_of(id);
}

}  // namespace bkl_gui::native

// One window's frame to its GL surface: run the window pass, turn its shapes into triangles,
// draw and swap; then the pointer's shape and capture for the whole loop.
#include <SDL.h>
#include <fmt/core.h>
#include <imgui.h>

#include <algorithm>

#include "backend.hpp"
#include "draw.hpp"
#include "sdl_input.hpp"

namespace bkl_gui::native {

// Makes the window's GL context current first; on failure it reports and skips the frame, leaving
// pending events queued for the next try.
void paint_window(Backend& b, NativeWindow& w) {
  if (SDL_GL_MakeCurrent(w.win, w.gl) != 0) {
    b.surface_error(fmt::format("GL context not current: {}", SDL_GetError()));
    return;
  }
  const PaintFn* fn = b.ctx.paint_of(w.id);
  // The moved-from vector is cleared so it is known to be empty for events that arrive before the
  // next paint.
  std::vector<InputEvent> events = std::move(w.pending);
  w.pending.clear();
  FrameOutput out = b.ctx.run_frame(w.id, std::move(events), fn ? *fn : PaintFn{});
  w.cursor = out.cursor;
  // The text-input rectangle is set only for the window holding keyboard focus.
  if (out.ime_rect && SDL_GetKeyboardFocus() == w.win) {
    SDL_Rect r{int(out.ime_rect->min.x), int(out.ime_rect->min.y), int(out.ime_rect->width()),
               int(out.ime_rect->height())};
    SDL_SetTextInputRect(&r);
  }

  int iw = 0, ih = 0, dw = 0, dh = 0;
  SDL_GetWindowSize(w.win, &iw, &ih);
  SDL_GL_GetDrawableSize(w.win, &dw, &dh);
  ImGui::SetCurrentContext(b.ps.imgui);
  ImGuiIO& io = ImGui::GetIO();
  // Sizes are clamped to at least 1, and the scale falls back to 1 when a window dimension is
  // zero. Example: 800 wide with a 1600-wide drawable gives a scale of 2.
  io.DisplaySize = ImVec2(float(std::max(iw, 1)), float(std::max(ih, 1)));
  io.DisplayFramebufferScale = ImVec2(iw > 0 ? float(dw) / float(iw) : 1.0f, ih > 0 ? float(dh) / float(ih) : 1.0f);
  io.DeltaTime = 1.0f / 60.0f;
  ImGui::NewFrame();
  b.ps.glyphs->begin_frame();
  draw_shapes(out.shapes, *ImGui::GetBackgroundDrawList(), *b.ps.glyphs, {io.DisplaySize.x, io.DisplaySize.y});
  // Glyphs put off by the rasterising budget show in the window's next frame.
  if (b.ps.glyphs->wants_another_frame()) b.ctx.request_repaint_of(w.id);
  ImGui::Render();
  // Dirty glyph pages are uploaded before the draw data that samples them is rendered.
  b.ps.renderer.upload_dirty(b.ps.glyphs->pages());
  b.ps.renderer.render(*ImGui::GetDrawData(), dw, dh);
  SDL_GL_SwapWindow(w.win);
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
    // Each system cursor is created once and cached; a failed creation stays null and is not
    // retried.
    auto [it, fresh] = ps.cursors.try_emplace(want, nullptr);
    if (fresh) it->second = SDL_CreateSystemCursor(want);
    if (it->second) SDL_SetCursor(it->second);
    ps.current_cursor = want;
  }
  // The mouse is captured while any button is down, so a drag that leaves the window keeps its
  // events.
  bool down = SDL_GetMouseState(nullptr, nullptr) != 0;
  if (down != ps.captured) {
    SDL_CaptureMouse(down ? SDL_TRUE : SDL_FALSE);
    ps.captured = down;
  }
}

void trim_glyphs(Backend& b) {
  std::vector<uint64_t> dropped = b.ps.glyphs->trim();
  if (dropped.empty()) return;
  // Textures are deleted with the root context current, then every window repaints, since any of
  // them may have drawn glyphs from the dropped pages.
  b.ws.make_root_current();
  for (uint64_t t : dropped) b.ps.renderer.delete_texture(t);
  for (auto& [id, w] : b.ws.windows) b.ctx.request_repaint_of(id);
}

}  // namespace bkl_gui::native

#include "native_app.hpp"

// [SECTION] Waking the loop
// [SECTION] The loop

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>

#include "backend.hpp"

namespace bkl_gui::native {
namespace {

std::atomic<bool> QUIT{false};
std::atomic<Uint32> WAKE_EVENT{0};
std::atomic<bool> SDL_UP{false};

constexpr int MAX_WAIT_MS = 250;

// [SECTION] Waking the loop

void push_wake() {
  Uint32 type = WAKE_EVENT.load();
  if (!SDL_UP.load() || type == 0) return;
  SDL_Event ev{};
  ev.type = type;
  SDL_PushEvent(&ev);
}

// [SECTION] The loop

void wait_for_events(Backend& b) {
  int timeout = MAX_WAIT_MS;
  if (auto d = b.ctx.scheduler()->next_deadline()) {
    auto ms = std::chrono::ceil<std::chrono::milliseconds>(*d - b.ctx.clock_now()).count();
    timeout = int(std::clamp<int64_t>(ms, 0, MAX_WAIT_MS));
  }
  SDL_Event e;
  bool got = timeout > 0 ? SDL_WaitEventTimeout(&e, timeout) != 0 : SDL_PollEvent(&e) != 0;
  while (got) {
    handle_event(b, e, WAKE_EVENT.load());
    got = SDL_PollEvent(&e) != 0;
  }
}

void pass(Backend& b) {
  wait_for_events(b);
  if (b.quit || QUIT.load()) return;
  PassStats stats;
  // The root frame registers the windows of this pass.
  std::vector<InputEvent> root_events = std::move(b.root_pending);
  b.root_pending.clear();
  FrameOutput root_out = b.ctx.run_frame(GuiContext::root(), std::move(root_events), b.root_frame);
  apply_changes(b, root_out.windows);
  apply_output(b, root_out);

  auto t0 = std::chrono::steady_clock::now();
  const size_t deferred_before = b.ps.glyphs->stats().deferred;
  auto due = b.ctx.scheduler()->take_due(b.ctx.clock_now());
  for (ViewportId id : b.ctx.known_viewports()) {
    if (std::find(due.begin(), due.end(), id) == due.end()) continue;
    if (NativeWindow* w = b.ws.find(id)) {
      paint_window(b, *w);
      ++stats.painted;
    }
  }
  stats.paint_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  update_cursor_and_capture(b);
  stats.glyphs_waiting = b.ps.glyphs->stats().deferred != deferred_before;
  trim_glyphs(b);
  if (b.opts.after_pass) b.opts.after_pass(stats);
}

}  // namespace

bkl_core::Status run(GuiContext& ctx, const PaintFn& root_frame, const RunOptions& opts) {
  QUIT = false;
  Backend b(ctx, opts);
  b.root_frame = root_frame;
  auto st = open_backend(b);
  if (st) {
    SDL_UP = true;
    WAKE_EVENT = SDL_RegisterEvents(1);
    ctx.scheduler()->set_waker(push_wake);
    while (!b.quit && !QUIT.load() && (!opts.keep_running || opts.keep_running())) pass(b);
    ctx.scheduler()->set_waker({});
  }
  close_backend(b);
  SDL_UP = false;
  SDL_Quit();
  return st;
}

void request_quit() {
  QUIT = true;
  push_wake();
}

std::string clipboard_text() {
  if (!SDL_UP.load() || !SDL_HasClipboardText()) return {};
  char* t = SDL_GetClipboardText();
  std::string s = t ? t : "";
  SDL_free(t);
  return s;
}

}  // namespace bkl_gui::native

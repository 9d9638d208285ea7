#include "native_app.hpp"

// [SECTION] Waking the loop
// [SECTION] The loop: wait for events or the next deadline, run the root frame, paint the due
//           windows (animations paced to the display), trim the glyph pages.

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <limits>

#include "backend.hpp"
#include "bkl_core/main_inbox.hpp"
#include "clipboard_data.hpp"
#include "loop_rules.hpp"
#include "x11_display.hpp"

namespace bkl_gui::native {
namespace {

std::atomic<bool> QUIT{false};
std::atomic<Uint32> WAKE_EVENT{0};
std::atomic<bool> SDL_UP{false};
WakeGate WAKE{};

// [SECTION] Waking the loop

// Repaint requests from other threads arrive while the loop may be shutting SDL down: the gate
// closes before SDL_Quit and waits for a push in flight.
void push_wake() { WAKE.wake(); }

void open_wake(GuiContext& ctx) {
  Uint32 type = SDL_RegisterEvents(1);
  if (type == Uint32(-1)) return;  // no wake events left: the loop still wakes at its deadlines
  WAKE_EVENT = type;
  WAKE.open([type] {
    SDL_Event ev{};
    ev.type = type;
    SDL_PushEvent(&ev);
  });
  // Every pass runs the root frame: what another thread hands the main thread is taken at once.
  // The inbox alone wakes the loop; a repaint asked for from another thread is handed over there.
  bkl_core::main_inbox::open(push_wake);
  ctx.scheduler()->set_waker([] { bkl_core::main_inbox::hand_over(); });
}

void close_wake(GuiContext& ctx) {
  bkl_core::main_inbox::close();
  ctx.scheduler()->set_waker({});
  WAKE.close();
  WAKE_EVENT = 0;
}

// [SECTION] The loop

// The loop sleeps until an event, a hand-over to the main thread or the earliest deadline, and
// never longer than the inbox's idle cap.
void wait_for_events(Backend& b) {
  const int64_t cap = std::min<int64_t>(bkl_core::main_inbox::idle_cap().count(), std::numeric_limits<int>::max());
  int timeout = int(cap);
  if (auto d = b.ctx.scheduler()->next_deadline()) {
    auto ms = std::chrono::ceil<std::chrono::milliseconds>(*d - b.ctx.clock_now()).count();
    timeout = int(std::clamp<int64_t>(ms, 0, cap));
  }
  // Keys held for a give-back: the window manager's word comes on another connection.
  if (b.keys_wait) timeout = std::min(timeout, 5);
  SDL_Event e;
  bool got = timeout > 0 ? SDL_WaitEventTimeout(&e, timeout) != 0 : SDL_PollEvent(&e) != 0;
  take_held_pointer(b);
  if (b.presses) take_presses(*b.presses);
  while (got) {
    handle_event(b, e, WAKE_EVENT.load());
    got = SDL_PollEvent(&e) != 0;
  }
  handle_held_pointer(b);
}

void pass(Backend& b) {
  wait_for_events(b);
  if (b.quit || QUIT.load()) return;
  PassStats stats;
  take_root_request(*b.ctx.scheduler(), GuiContext::root(), b.ctx.clock_now());
  // The root frame registers the windows of this pass.
  std::vector<InputEvent> root_events = std::move(b.root_pending);
  b.root_pending.clear();
  FrameOutput root_out = b.ctx.run_frame(GuiContext::root(), std::move(root_events), b.root_frame);
  apply_changes(b, root_out.windows);
  apply_output(b, root_out);

  auto t0 = std::chrono::steady_clock::now();
  const size_t deferred_before = b.ps.glyphs->stats().deferred;
  const Instant now = b.ctx.clock_now();
  auto due = take_due_windows(*b.ctx.scheduler(), GuiContext::root(), now);
  for (ViewportId id : b.ctx.known_viewports()) {
    if (std::find(due.begin(), due.end(), id) == due.end()) continue;
    NativeWindow* w = b.ws.find(id);
    if (!w) continue;
    // An animation asks for its next frame while painting this one: pace it to the display.
    if (auto later = paint_deferred_until(w->last_paint, !w->pending.empty(), now)) {
      b.ctx.scheduler()->request_at(id, *later, Wake::No);
      continue;
    }
    w->last_paint = now;
    paint_window(b, *w);
    ++stats.painted;
  }
  stats.paint_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  update_cursor_and_capture(b);
  let_settled_keys_go(b);
  stats.glyphs_waiting = b.ps.glyphs->stats().deferred != deferred_before;
  trim_glyphs(b);
  if (b.opts.after_pass) b.opts.after_pass(stats);
}

// The loop while run() is active, for the window-list query (main thread).
Backend* ACTIVE_BACKEND = nullptr;

}  // namespace

bkl_core::Status run(GuiContext& ctx, const PaintFn& root_frame, const RunOptions& opts) {
  QUIT = false;
  Backend b(ctx, opts);
  b.root_frame = root_frame;
  auto st = open_backend(b);
  if (st) {
    SDL_UP = true;
    open_wake(ctx);
    b.grabs = open_pointer_grabs(x11_display_name(b.ws.display).c_str(), [] { bkl_core::main_inbox::hand_over(); });
    b.presses = open_press_watch(x11_display_name(b.ws.display).c_str());
    ACTIVE_BACKEND = &b;
    while (!b.quit && !QUIT.load() && (!opts.keep_running || opts.keep_running())) pass(b);
    ACTIVE_BACKEND = nullptr;
    b.grabs.reset();
    b.presses.reset();
    close_wake(ctx);
  }
  close_backend(b);
  SDL_UP = false;
  SDL_Quit();
  return st;
}

void display_lost() { WAKE.cut(); }

std::vector<unsigned long> x11_window_ids() {
  std::vector<unsigned long> ids;
  const Backend* b = ACTIVE_BACKEND;
  if (!b) return ids;
  if (auto root = x11_window_of(b->ws.root)) ids.push_back(*root);
  std::vector<unsigned long> others;
  for (const auto& [vp, w] : b->ws.windows) {
    if (auto id = x11_window_of(w->win)) others.push_back(*id);
  }
  // A client's window ids grow with each window it makes: their order is the creation order.
  std::sort(others.begin(), others.end());
  ids.insert(ids.end(), others.begin(), others.end());
  return ids;
}

void request_quit() {
  bkl_core::main_inbox::hand_over([] { QUIT = true; });
}

namespace {

// Our own reader of the clipboard, opened at its first use.
X11Clipboard* own_reader(Backend& b) {
  if (!b.clipboard_tried) {
    b.clipboard_tried = true;
    b.clipboard = open_x11_clipboard(x11_display_name(b.ws.display).c_str());
  }
  return b.clipboard.get();
}

}  // namespace

std::optional<std::string> clipboard_data(std::string_view mime, size_t max_bytes) {
  Backend* b = ACTIVE_BACKEND;
  if (!b || !b->ws.display) return std::nullopt;
  X11Clipboard* c = own_reader(*b);
  if (!c) return std::nullopt;
  return read_x11_clipboard(*c, mime, max_bytes, b->clipboard_peers);
}

bool clipboard_offers(std::string_view mime) {
  Backend* b = ACTIVE_BACKEND;
  if (!b || !b->ws.display) return false;
  X11Clipboard* c = own_reader(*b);
  return c && x11_clipboard_offers(*c, mime, b->clipboard_peers).value_or(false);
}

std::string clipboard_text() {
  if (!SDL_UP.load()) return {};
  // SDL waits up to a second on each ask: an owner that stopped answering us is not asked again.
  if (const Backend* b = ACTIVE_BACKEND; b && b->clipboard_peers.silent != 0 &&
                                         x11_clipboard_owner(b->ws.display) == b->clipboard_peers.silent) {
    return {};
  }
  // Nor is another program that offers no text. Some owners (xclip) answer any target with
  // their data: an image of more than one part sent to SDL, which cannot take a transfer in
  // parts, leaves such an owner waiting for SDL and deaf to every later ask, ours for the image
  // included.
  if (Backend* b = ACTIVE_BACKEND; b && b->ws.display) {
    const unsigned long owner = x11_clipboard_owner(b->ws.display);
    X11Clipboard* c = owner != 0 && owner != b->clipboard_peers.self ? own_reader(*b) : nullptr;
    const std::optional<bool> text = c ? x11_clipboard_offers(*c, MIME_TEXT, b->clipboard_peers) : std::nullopt;
    if (text == false || (c && b->clipboard_peers.silent == owner)) return {};
  }
  char* t = SDL_GetClipboardText();
  std::string s = t ? t : "";
  SDL_free(t);
  return s;
}

}  // namespace bkl_gui::native

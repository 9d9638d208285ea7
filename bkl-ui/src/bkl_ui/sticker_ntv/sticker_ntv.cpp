#include "bkl_ui/sticker_ntv/sticker_ntv.hpp"

#include <fmt/core.h>

#include <charconv>
#include <cmath>
#include <cstdio>

#include "bkl_core/trace.hpp"
#include "bkl_core/diag_log.hpp"
#include "bkl_core/probes.hpp"
#include "bkl_platform_mac/ntv/kit/draw.hpp"
#include "bkl_platform_mac/ntv/kit/editor_draw.hpp"
#include "bkl_platform_mac/ntv/monitors.hpp"
#include "bkl_platform_mac/ntv/session/observers.hpp"
#include "bkl_sys/view/window.hpp"
#include "bkl_ui/state/lock_order.hpp"
#include "bkl_ui/look/theme.hpp"
#include "bkl_ui/sticker_chrome/sticker_palette.hpp"
#include "bkl_ui/sticker_chrome/sticker_window.hpp"

namespace bkl_ui::sticker_ntv {

using namespace std::chrono_literals;
using bkl_gui::Color32;
using Clock = std::chrono::steady_clock;
namespace lock_order = bkl_ui::state::lock_order;
using lock_order::OrderedLock;
using lock_order::Rank;

namespace {

constexpr int64_t DEFAULT_ENTER_AFTER_MS = 800;

bkl_sys::Rgba rgb(uint32_t hex, uint8_t a = 255) {
  return bkl_sys::Rgba{uint8_t(hex >> 16), uint8_t(hex >> 8), uint8_t(hex), a};
}

// A theme slot as straight RGBA: the slots are premultiplied.
bkl_sys::Rgba slot(theme::Slot s, std::optional<uint8_t> alpha = std::nullopt) {
  const Color32 c = theme::current()[s];
  auto un = [&](uint8_t v) -> uint8_t {
    if (c.a == 0 || c.a == 255) return v;
    return uint8_t(std::min(255, (int(v) * 255 + c.a / 2) / int(c.a)));
  };
  return bkl_sys::Rgba{un(c.r), un(c.g), un(c.b), alpha.value_or(c.a)};
}

std::string markdown_of(const SharedBoard& board, const Ephemerals& ephemerals, const std::string& id) {
  if (board) {
    OrderedLock lock(board->mu, Rank::Board);
    if (const auto* n = board->value.get(id)) return n->body;
  }
  if (ephemerals) {
    OrderedLock lock(ephemerals->mu, Rank::Ephemerals);
    auto it = ephemerals->value.find(id);
    if (it != ephemerals->value.end()) return it->second.note.body;
  }
  return {};
}

size_t title_bytes_of(const SharedBoard& board, const Ephemerals& ephemerals, const std::string& id) {
  if (board) {
    OrderedLock lock(board->mu, Rank::Board);
    if (const auto* n = board->value.get(id)) return n->title.size();
  }
  if (ephemerals) {
    OrderedLock lock(ephemerals->mu, Rank::Ephemerals);
    auto it = ephemerals->value.find(id);
    if (it != ephemerals->value.end()) return it->second.note.title.size();
  }
  return 0;
}

void log_line(const std::string& line, std::string_view level) {
  bkl_core::trace::err("{}\n", line);
  bkl_core::diag_log::diag_write(std::string(level), line);
}

// The self-tests' process-wide state, each clock taken at its first use.
struct SelfTest {
  std::optional<std::string> smoke_id{};
  std::optional<Clock::time_point> smoke_t0{};
  std::optional<Clock::time_point> strike_t0{};
  bool smoke_injected{false};
  bool smoke_exited{false};
  bool ime_marked{false};
  bool ime_committed{false};
};
SelfTest& self_test() {
  static SelfTest st = [] {
    SelfTest s;
    s.smoke_id = bkl_core::probes::read("BKL_NTV_SMOKE");
    return s;
  }();
  return st;
}

int64_t ms_env(std::string_view name, int64_t fallback) {
  auto v = bkl_core::probes::read(name);
  if (!v) return fallback;
  return parse_ms(*v).value_or(fallback);
}

int64_t elapsed_ms(std::optional<Clock::time_point>& t0, Clock::time_point now) {
  if (!t0) t0 = now;
  return std::chrono::duration_cast<std::chrono::milliseconds>(now - *t0).count();
}

// Has the clock reached the switch's number of milliseconds? Never when the switch is unset or malformed.
bool reached(std::string_view name, int64_t elapsed) {
  auto v = bkl_core::probes::read(name);
  if (!v) return false;
  auto ms = parse_ms(*v);
  return ms && elapsed >= *ms;
}

void smoke_test(SelfTest& st, const EditorHandle& h, std::string_view id, const NtvTheme& theme, Clock::time_point now) {
  if (!st.smoke_id || *st.smoke_id != id) return;
  const int64_t elapsed = elapsed_ms(st.smoke_t0, now);
  const auto state = h.state();
  if (state.is_preview() && !st.smoke_injected && elapsed >= ms_env("BKL_NTV_ENTER_AFTER_MS", DEFAULT_ENTER_AFTER_MS)) {
    bkl_core::trace::err_c("[ntv] smoke enter %s\n", std::string(id).c_str());
    (void)h.enter_edit(theme);
  } else if (state.is_editing()) {
    if (!st.smoke_injected) {
      st.smoke_injected = true;
      bkl_core::trace::err_c("[ntv] smoke inject %s\n", std::string(id).c_str());
      h.smoke_inject(bkl_core::probes::read("BKL_NTV_SENTINEL").value_or(" SMOKENTV"));
    }
    if (!st.smoke_exited && reached("BKL_NTV_EXIT_AFTER_MS", elapsed)) {
      st.smoke_exited = true;
      bkl_core::trace::err_c("[ntv] smoke exit-after fire %s\n", std::string(id).c_str());
      (void)h.exit_edit_and_flush(theme);
    }
  }
}

// The strike test puts every sticker into editing, then composes and commits input-method text
// at the times its switches give.
void strike_test(SelfTest& st, const EditorHandle& h, std::string_view id, const NtvTheme& theme, Clock::time_point now) {
  if (bkl_core::probes::read("BKL_NTV_STRIKEPROBE").value_or("") != "1") return;
  const int64_t elapsed = elapsed_ms(st.strike_t0, now);
  if (h.state().is_preview() && elapsed >= ms_env("BKL_NTV_ENTER_AFTER_MS", DEFAULT_ENTER_AFTER_MS)) {
    bkl_core::trace::err_c("[ntv] strikeprobe enter %s\n", std::string(id).c_str());
    (void)h.enter_edit(theme);
  }
  if (!st.ime_marked && reached("BKL_NTV_IME_MARK_AT", elapsed)) {
    st.ime_marked = true;
    h.ime_mark_probe("ceshizifu");
  }
  if (!st.ime_committed && reached("BKL_NTV_IME_COMMIT_AT", elapsed)) {
    st.ime_committed = true;
    h.ime_commit_probe();
  }
}

// The self-test switches that drive the editor over time; while one is set, frames keep coming.
bool self_test_running() {
  static const bool on = [] {
    for (std::string_view name : {"BKL_NTV_SMOKE", "BKL_NTV_KEYPROBE", "BKL_NTV_CLICKPROBE", "BKL_NTV_STRIKEPROBE"}) {
      if (bkl_core::probes::read(name)) return true;
    }
    return false;
  }();
  return on;
}

void self_tests(bkl_gui::GuiContext& ctx, const EditorHandle& h, std::string_view id, const NtvTheme& theme) {
  SelfTest& st = self_test();
  const auto now = Clock::now();
  smoke_test(st, h, id, theme, now);
  strike_test(st, h, id, theme, now);
  // The editor's own probes; each does nothing unless its switch is set.
  ntv::monitors::probes_tick(h, id);
  if (self_test_running()) ctx.request_repaint_after(std::chrono::milliseconds(30));
}

// The sticker's text-system window, made when missing, sized like the toolkit's window.
WindowGlue& glue_for(NtvBridge& bridge, bkl_gui::Ui& ui, const std::string& id) {
  auto& g = bridge.windows[id];
  bkl_gui::GuiContext& ctx = ui.ctx();
  const bkl_gui::ViewportInfo info = ctx.viewport_info(ui.viewport_id());
  const bkl_gui::Rect area = ui.max_rect();
  const double w = info.inner_rect ? info.inner_rect->width() : area.width();
  const double h = info.inner_rect ? info.inner_rect->height() : area.height();
  if (!g.window) {
    g.window = bkl_sys::make_window(sticker_window::id_title(id), bkl_sys::Rect{0, 0, w, h});
    auto handle = ctx.repaint_handle(ui.viewport_id());
    g.window->repaint_hook = [handle] { handle.request(); };
    if (bridge.app) bridge.app->add_window(g.window);
  }
  bkl_sys::Window& win = *g.window;
  const double x = info.outer_rect ? info.outer_rect->min.x : 0.0;
  const double y = info.outer_rect ? info.outer_rect->min.y : 0.0;
  win.frame = bkl_sys::Rect{x, y, w, h};
  win.backing_scale_factor = std::max(1.0f, info.pixels_per_point);
  if (win.content_view) win.content_view->frame = bkl_sys::Rect{0, 0, w, h};
  return g;
}

}  // namespace

std::shared_ptr<NtvBridge> make_bridge(NtvHost host, bkl_sys::Application* app, bkl_sys::FontProvider fonts) {
  auto [tx, rx] = ntv::session::state::event_channel();
  return std::make_shared<NtvBridge>(std::move(host), std::move(tx), std::move(rx), app, std::move(fonts));
}

std::optional<int64_t> parse_ms(std::string_view value) {
  if (!value.empty() && value.front() == '+') value.remove_prefix(1);
  if (value.empty()) return std::nullopt;
  for (char c : value) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  int64_t n = 0;
  auto [p, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
  if (ec != std::errc() || p != value.data() + value.size()) return std::nullopt;
  return n;
}

namespace {
std::optional<EditorHandle> handle_of(NtvBridge& bridge, std::string_view id) {
  OrderedLock lock(bridge.host.mu, Rank::EditorHost);
  return bridge.host.value.handle(std::string(id));
}
}  // namespace

bool editing(NtvBridge& bridge, std::string_view id) {
  const auto h = handle_of(bridge, id);
  return h && h->state().is_editing();
}

bool too_large(NtvBridge& bridge, std::string_view id) {
  const auto h = handle_of(bridge, id);
  return h && h->too_large();
}

std::optional<bkl_platform_mac::ntv::session::ShownPart> shown_part(NtvBridge& bridge, std::string_view id) {
  const auto h = handle_of(bridge, id);
  return h ? h->shown_part() : std::nullopt;
}

NtvTheme ntv_theme(const std::optional<std::string>& color) {
  const bool named = color && (*color == "sky" || *color == "mint" || *color == "pink" || *color == "lilac" ||
                               *color == "peach");
  const Color32 paper = sticker_chrome::paper_for(color ? std::optional<std::string_view>(*color) : std::nullopt);
  NtvTheme t;
  if (theme::relative_luminance(paper) > 0.5) {
    t.colors = {rgb(0x2B2723), rgb(0x6F675C), rgb(0xB4AA99), rgb(0x2F6B4F), rgb(0xE4EFE7), rgb(0xFFFFFF),
                rgb(0x2B2723, 26), rgb(0x2B2723, 46), rgb(0x3C321E, 15), named ? rgb(0xE9E1D2) : rgb(0xF2EDE3),
                rgb(0x7FC7A3)};
    return t;
  }
  using S = theme::Slot;
  // Alpha 255 unless given; the hover keeps its slot's own alpha.
  t.colors = {slot(S::StickerText, 255), slot(S::StickerWeakText, 255), slot(S::FaintText, 255),
              slot(S::Accent, 255),      slot(S::AccentFill, 255),      slot(S::OnAccent, 255),
              slot(S::StrokeBase, 26),   slot(S::StrokeBase, 46),       slot(S::ChromeText, 15),
              named ? slot(S::ControlFill) : slot(S::FaintBackground), slot(S::SelectionFill, 255)};
  return t;
}

PixelBounds bounds_px(const bkl_gui::Rect& rect, float pixels_per_point) {
  const float ppp = std::max(1.0f, std::isfinite(pixels_per_point) ? pixels_per_point : 1.0f);
  auto cv = [ppp](float v) { return int32_t(std::trunc(v * ppp)); };
  return {cv(rect.min.x), cv(rect.min.y), cv(rect.max.x), cv(rect.max.y)};
}

void theme_sent_mark(NtvBridge& bridge, std::string_view id, const NtvTheme& theme) {
  std::lock_guard lock(bridge.theme_sent.mu);
  bridge.theme_sent.value[std::string(id)] = theme;
}

void ph_sent_mark(NtvBridge& bridge, std::string_view id, const std::string& placeholder) {
  std::lock_guard lock(bridge.ph_sent.mu);
  bridge.ph_sent.value[std::string(id)] = placeholder;
}

void theme_sent_wipe(NtvBridge& bridge, std::string_view id) {
  {
    std::lock_guard lock(bridge.theme_sent.mu);
    bridge.theme_sent.value.erase(std::string(id));
  }
  std::lock_guard lock(bridge.ph_sent.mu);
  bridge.ph_sent.value.erase(std::string(id));
}

void hold_typing_for(NtvBridge& bridge, std::string id) {
  OrderedLock lock(bridge.glue_mu, Rank::EditorGlue);
  sticker_ntv::hold_typing_for(bridge.typing, std::move(id));
}

void end_typing_hold(NtvBridge& bridge) {
  OrderedLock lock(bridge.glue_mu, Rank::EditorGlue);
  sticker_ntv::end_typing_hold(bridge.typing);
}

void begin_typing_pass(NtvBridge& bridge) {
  OrderedLock lock(bridge.glue_mu, Rank::EditorGlue);
  sticker_ntv::begin_typing_pass(bridge.typing);
}

bool typing_held_for(NtvBridge& bridge, std::string_view id, bkl_gui::Instant now, bool has_keyboard) {
  OrderedLock lock(bridge.glue_mu, Rank::EditorGlue);
  return holds_typing_for(bridge.typing, id, now, has_keyboard);
}

void window_forget(NtvBridge& bridge, std::string_view id) {
  std::lock_guard lock(bridge.glue_mu);
  forget_typing(bridge.typing, id);
  auto it = bridge.windows.find(std::string(id));
  if (it == bridge.windows.end()) return;
  if (bridge.app && it->second.window) bridge.app->remove_window(*it->second.window);
  bridge.windows.erase(it);
  ntv::monitors::native_interact_clear(id);
}

void preview_flip_check(NtvBridge& bridge, const SharedBoard& board, std::string_view id, size_t index,
                        const std::optional<std::string>& color) {
  std::optional<std::string> body = board->with([&](state::BoardState& b) -> std::optional<std::string> {
    b.flip_check(id, index);
    const auto* n = b.get(id);
    if (!n) return std::nullopt;
    return n->body;
  });
  if (!body) return;
  std::lock_guard lock(bridge.host.mu);
  if (auto h = bridge.host.value.handle(std::string(id))) {
    if (auto r = h->set_md(*body, ntv_theme(color)); !r) {
      log_line(fmt::format("[ntv] flip display sync rejected {}: {}", id, ntv::session::state::display_text(r.error())),
               "warn");
    }
  }
}

namespace {

// Where a press takes the keyboard for the editor: all of it while it edits; else the text it
// shows, where a click starts editing (the band above the text holds the toolbar only while
// editing, and a press there starts nothing). A note too large to edit takes none.
void key_zone_of_editor(bkl_gui::GuiContext& ctx, EditorHandle& h, const bkl_sys::Window& window,
                        const bkl_gui::Rect& rect) {
  if (h.state().is_editing()) {
    ctx.key_zone(rect);
    return;
  }
  if (h.too_large()) return;
  const auto area = h.with_session([](ntv::session::EditorSession& s) { return s.text_click_area(); });
  if (!area) return;
  // The window's coordinates run up from its bottom edge.
  const double top = bkl_sys::window_content_height(window);
  ctx.key_zone(bkl_gui::Rect::from_min_max({float(area->x), float(top - area->max_y())},
                                           {float(area->max_x()), float(top - area->y)})
                   .intersect(rect));
}

// The window's input of this frame, less the typing a hold takes to the sticker it is meant for;
// that sticker's window is woken to take it. Under the glue lock.
void deliver_input(NtvBridge& bridge, WindowGlue& g, bkl_gui::GuiContext& ctx, const bkl_gui::FrameInput& in) {
  const bkl_gui::FrameInput* given = &in;
  bkl_gui::FrameInput kept;
  if (routes_typing(bridge.typing)) {
    const std::string target = bridge.typing.hold->target;
    bool moved = false;
    kept = in;
    kept.events = route_typing(bridge.typing, in.events, ctx.now(), &moved);
    given = &kept;
    if (auto it = bridge.windows.find(target); moved && it != bridge.windows.end() && it->second.window) {
      if (it->second.window->repaint_hook) it->second.window->repaint_hook();
    }
  }
  if (g.events.deliver(*given, *bridge.app, *g.window)) ctx.request_repaint_after(std::chrono::milliseconds(50));
}

// Typing that waits for this sticker: the user typed it for this note, so its editor edits (where
// it left off, or at the start of a new note) and the keys go to it in the order typed, as though
// the window had had the keyboard all along.
void hand_over_typing(NtvBridge& bridge, bkl_gui::GuiContext& ctx, EditorHandle& h, const std::string& id,
                      double time) {
  if (!bridge.app) return;
  {
    OrderedLock lock(bridge.glue_mu, Rank::EditorGlue);
    // Typing this pass took waits for the next one, which this window must then have.
    if (bridge.typing.waiting.contains(id)) ctx.request_repaint();
    if (!has_waiting(bridge.typing, id)) return;
  }
  h.with_session([](ntv::session::EditorSession& s) {
    if (s.core.state.is_editing() && s.window && s.text_view && s.window->first_responder == s.text_view->view().get()) {
      return;
    }
    s.activate_and_focus();
    if (const auto at = ntv::session::host::resume_editing(s)) {
      bkl_core::trace::print("[ntv] typing held for {} at={}\n", s.id, *at);
    }
  });
  bridge.app->notifications().drain_queued();
  OrderedLock lock(bridge.glue_mu, Rank::EditorGlue);
  auto it = bridge.windows.find(id);
  if (it == bridge.windows.end() || !it->second.window) return;
  bkl_sys::Window& window = *it->second.window;
  for (bkl_sys::Event& e : it->second.events.translate(take_waiting(bridge.typing, id), window, time)) {
    bridge.app->send_event(std::move(e));
  }
  bridge.app->notifications().drain_queued();
}

}  // namespace

void sync(bkl_gui::Ui& ui, NtvBridge& bridge, const SharedBoard& board, const Ephemerals& ephemerals,
          std::string_view id_view, const std::optional<std::string>& color, float fade, const bkl_gui::Rect& rect,
          bool covered, const std::string& placeholder) {
  const std::string id(id_view);
  bkl_gui::GuiContext& ctx = ui.ctx();
  const NtvTheme theme = ntv_theme(color);

  // The platform side first: the sticker's window and this frame's input.
  bkl_sys::WindowPtr window;
  {
    OrderedLock lock(bridge.glue_mu, Rank::EditorGlue);
    WindowGlue& g = glue_for(bridge, ui, id);
    window = g.window;
    // The editor's monitors see these events first: click-to-edit and the interaction stamp are theirs.
    if (bridge.app) {
      deliver_input(bridge, g, ctx, ui.input());
      bridge.app->notifications().drain_queued();
    }
  }

  std::optional<EditorHandle> h;
  {
    OrderedLock lock(bridge.host.mu, Rank::EditorHost);
    h = bridge.host.value.handle(id);
    // A frozen editor takes no input and never flushes again: rather than leave the sticker dead,
    // it is taken down and opened anew below, and the log says so once. It sent the text it held
    // as it failed; the board takes that text with the application's next events, so until then
    // the new editor starts from what the failed one sent.
    std::optional<std::string> sent;
    if (h && h->state().poisoned()) {
      log_line(fmt::format("[ntv] editor of {} failed ({}); reopened from the note's text", id,
                           ntv::session::state::debug_text(h->state())),
               "error");
      sent = h->with_session([](ntv::session::EditorSession& s) { return s.core.flushed_md; });
      bridge.host.value.close_teardown(id);
      h.reset();
    }
    if (!h) {
      const std::string md = sent ? *sent : markdown_of(board, ephemerals, id);
      auto handle = ctx.repaint_handle(ui.viewport_id());
      auto repaint = [handle] { handle.request(); };
      ntv::EventSender tx;
      {
        OrderedLock tl(bridge.tx.mu, Rank::EventTx);
        tx = bridge.tx.value;
      }
      auto r = bridge.host.value.attach(window, id, md, theme, std::move(tx), repaint, placeholder);
      if (r) {
        bkl_core::trace::print_c("[ntv] ui attach %s\n", id.c_str());
        theme_sent_mark(bridge, id, theme);
        ph_sent_mark(bridge, id, placeholder);
      } else {
        log_line(fmt::format("[ntv] ui attach {} FAIL {}", id, r.error()), "error");
      }
      h = bridge.host.value.handle(id);
    }
  }
  if (!h) return;
  hand_over_typing(bridge, ctx, *h, id, ui.input().time);

  // A title too long to edit in a frame makes the whole note shown only, as a long text does.
  h->set_title_bytes(title_bytes_of(board, ephemerals, id));
  h->set_covered(covered);
  if (!covered) {
    const PixelBounds px = bounds_px(rect, ctx.viewport_info(ui.viewport_id()).pixels_per_point);
    (void)h->set_bounds_px(px.left, px.top, px.right, px.bottom);
    if (window) key_zone_of_editor(ctx, *h, *window, rect);
  }
  bool theme_changed = false;
  {
    std::lock_guard lock(bridge.theme_sent.mu);
    auto it = bridge.theme_sent.value.find(id);
    theme_changed = it == bridge.theme_sent.value.end() || !(it->second == theme);
  }
  if (theme_changed) {
    const auto st = h->state();
    if (st.is_preview()) {
      if (h->set_md(markdown_of(board, ephemerals, id), theme)) theme_sent_mark(bridge, id, theme);
    } else if (st.is_editing()) {
      h->sync_theme(theme);
      theme_sent_mark(bridge, id, theme);
    }
  }
  bool ph_changed = false;
  {
    std::lock_guard lock(bridge.ph_sent.mu);
    auto it = bridge.ph_sent.value.find(id);
    ph_changed = it == bridge.ph_sent.value.end() || it->second != placeholder;
  }
  if (ph_changed) {
    h->set_placeholder(placeholder);
    ph_sent_mark(bridge, id, placeholder);
  }
  h->set_fade(fade);
  h->pump();
  self_tests(ctx, *h, id, theme);

  // Draw the editor's views over the body, and keep the input method's window at the caret.
  if (bridge.app) bridge.app->notifications().drain_queued();
  if (window) {
    ntv::kit::DrawOptions opts = ntv::kit::editor_draw_options(theme, bridge.fonts);
    ntv::kit::draw_window(ui.painter(), *window, opts);
    if (h->state().is_editing() && !covered) {
      auto tv = h->with_session([](ntv::session::EditorSession& s) { return s.text_view; });
      if (tv && window->first_responder == tv->view().get()) ctx.set_ime_rect(ntv::kit::candidate_rect(*tv));
    }
  }
}

}  // namespace bkl_ui::sticker_ntv

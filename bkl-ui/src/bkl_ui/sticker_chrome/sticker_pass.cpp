/*
 * Runs one frame of a sticker window. It reads the note's view and open sheet, reports the
 * window's position and size through the shared command queue, and settles focus, freshness and
 * the fade level. It then draws the paper, the body, the divider, an overdue dog-ear and the
 * resize grip. State that must last across frames (grip drag anchors, flight landings, resize
 * bursts, manual floors, sheet height snapshots) lives in the GUI memory under keys built from a
 * literal and the note id. Shared cells are locked briefly, and where two are held together they
 * follow lock_order ranks. The numbered step comments give the order pass keeps.
 */
#include "bkl_ui/sticker_chrome/sticker_pass.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <cstdio>

#include "bkl_core/probes.hpp"
#include "bkl_gui_text_field/caret.hpp"
#include "bkl_platform_mac/ntv/monitors.hpp"
#include "bkl_ui/state/lock_order.hpp"
#include "bkl_ui/look/motion.hpp"
#include "bkl_ui/look/theme.hpp"
#include "bkl_ui/sticker_chrome/sticker_body.hpp"
#include "bkl_ui/sticker_chrome/sticker_fade.hpp"
#include "bkl_ui/sticker_chrome/sticker_palette.hpp"
#include "bkl_ui/sticker_chrome/title_row.hpp"
#include "bkl_ui/sticker_ntv/sticker_ntv.hpp"
#include "bkl_core/trace.hpp"

namespace bkl_ui::sticker_chrome {

using namespace bkl_gui;
using namespace std::chrono_literals;
namespace lock_order = bkl_ui::state::lock_order;

namespace {

// How long, in seconds of ctx.time(), an input or a native editor interaction keeps a sticker
// counted as recently touched.
constexpr double RECENT_SECS = 3.0;
// While a recent touch keeps the sticker opaque, frames repeat at this interval, so the fade can
// begin within 250 ms after the 3 s window ends.
constexpr auto OPAQUE_REPAINT = 250ms;
constexpr float PAPER_RADIUS = 12.0f;
constexpr float GRIP_SQUARE = 14.0f;
constexpr float GRIP_INSET = 5.0f;
// Seconds in one day and in three days: the overdue ages at which the dog-ear grows and a due
// wake-up is scheduled.
constexpr int64_t DAY = 86'400;
constexpr int64_t THREE_DAYS = 259'200;

// Each sticker's memory entries are keyed by literal and note id, so two stickers never share a
// drag, a floor or a deadline.
Id mem_id(std::string_view literal, std::string_view id) { return Id::make(literal, id); }

void probe_line(const std::string& line) {
  if (bkl_core::probes::resize_probe_on()) bkl_core::trace::err("{}\n", line);
}

// A queue that is absent counts as empty. The mutex is held only to read the size, which pass
// compares before and after its work.
size_t queue_len(const StickerHandles& h) {
  if (!h.cmds) return 0;
  std::lock_guard lock(h.cmds->mu);
  return h.cmds->cmds.size();
}

// Each byte times f, plus 0.5, capped at 255.
Color32 fade_bytes(Color32 c, float f) {
  // Built as premultiplied, so alpha and colour shrink together; for example, 200 at f = 0.5
  // becomes 100.5, truncated to 100.
  auto s = [f](uint8_t b) { return uint8_t(std::min(255.0f, float(b) * f + 0.5f)); };
  return Color32::from_rgba_premultiplied(s(c.r), s(c.g), s(c.b), s(c.a));
}

// Each byte moved t of the way toward `to`, rounded.
Color32 toward(Color32 from, Color32 to, float t) {
  // t = 0 gives from and t = 1 gives to; for example, a channel of 100 moving toward 200 at t =
  // 0.16 becomes 116.
  auto m = [t](uint8_t a, uint8_t b) { return uint8_t(std::lround(float(a) + (float(b) - float(a)) * t)); };
  return Color32::from_rgba_premultiplied(m(from.r, to.r), m(from.g, to.g), m(from.b, to.b), m(from.a, to.a));
}

// Channels are truncated rather than rounded. Alpha comes from fade alone (255 × 0.5 gives 127),
// whatever alpha the theme slot has.
Color32 slot_faded(theme::Slot s, float fade) {
  Color32 c = theme::current()[s];
  auto sc = [fade](uint8_t b) { return uint8_t(std::min(255.0f, float(b) * fade)); };
  return Color32::from_rgba_premultiplied(sc(c.r), sc(c.g), sc(c.b), uint8_t(std::min(255.0f, 255.0f * fade)));
}

// Starts each frame from the cached sticker style, so nothing set in an earlier frame carries
// over. Text, strokes, hover and divider come from the already faded palette; the background slots
// are faded here.
void install_style(Ui& ui, const Pal& pal, float fade) {
  Style style = theme::cached_style(theme::StyleVariant::Sticker);
  Visuals& v = style.visuals;
  v.override_text_color = pal.ink;
  v.weak_text_color = pal.ink_soft;
  for (WidgetVisuals* w : {&v.widgets.inactive, &v.widgets.hovered, &v.widgets.active, &v.widgets.open}) {
    w->fg_stroke = Stroke{1, pal.ink};
  }
  v.widgets.inactive.weak_bg_fill = pal.hover;
  v.widgets.hovered.weak_bg_fill = pal.hover;
  v.widgets.open.weak_bg_fill = pal.hover;
  v.widgets.active.weak_bg_fill = pal.done_fill;
  v.widgets.noninteractive.bg_stroke = Stroke{1, pal.divider};
  v.window_stroke = Stroke{1, pal.divider};
  v.text_cursor.stroke = Stroke{2, pal.ink};
  v.selection.stroke = Stroke{1, pal.ink};
  v.faint_bg_color = slot_faded(theme::Slot::FaintBackground, fade);
  v.text_edit_bg_color = slot_faded(theme::Slot::FaintBackground, fade);
  v.extreme_bg_color = slot_faded(theme::Slot::ExtremeBackground, fade);
  if (fade < 1.0f) v.selection.bg_fill = v.selection.bg_fill.scaled_round(fade);
  ui.style_mut() = std::move(style);
}

// Acts only when the BKL_NTV_SHEET_AUTOPEN probe names this note. The first pass opens the sheet
// and records t0. A later pass closes it once the delay has passed and marks it done. If t0 exists
// but the sheet is already gone, it is marked done without reopening. Once done, nothing more
// happens for this id. The sheets lock is held from the lookup to the end.
void sheet_autopen(GuiContext& ctx, const StickerHandles& h, std::string_view id) {
  const auto& probe = sheet_autopen_probe::PARSED();
  if (!probe || probe->id != id) return;
  auto& mem = ctx.memory();
  const Id done = mem_id("sheet-autopen-done", id);
  if (mem.get<bool>(done) == true) return;
  const Id t0 = mem_id("sheet-autopen-t0", id);
  const Instant now = ctx.now();
  std::lock_guard lock(h.sheets->mu);
  auto& sheets = h.sheets->value;
  auto it = sheets.find(std::string(id));
  if (it != sheets.end()) {
    if (auto since = mem.get<Instant>(t0); since && now - *since >= probe->delay) {
      sheets.erase(it);
      bkl_core::trace::err_c("[sheet-autopen] close %s\n", std::string(id).c_str());
      mem.insert(done, true);
    }
    return;
  }
  if (mem.contains(t0)) {
    mem.insert(done, true);
    return;
  }
  sheets[std::string(id)] = probe->sheet;
  bkl_core::trace::err_c("[sheet-autopen] open %s %s\n", std::string(debug_text(probe->sheet)).c_str(),
               std::string(id).c_str());
  mem.insert(t0, now);
}

// any_input marks a sticker as recently focused; touch additionally ends its freshness.
struct Interaction {
  bool any_input{false};
  bool touch{false};
};

Interaction classify(const FrameInput& input) {
  Interaction r;
  for (const auto& ev : input.events) {
    const bool user = std::holds_alternative<TextEvent>(ev) || std::holds_alternative<KeyEvent>(ev) ||
                      std::holds_alternative<PointerButtonEvent>(ev) || std::holds_alternative<ImeEvent>(ev) ||
                      std::holds_alternative<WheelEvent>(ev);
    if (user) r.any_input = r.touch = true;
    // A window gaining focus counts as input but not as a touch, so merely focusing a fresh
    // sticker keeps it fresh.
    if (const auto* f = std::get_if<WindowFocusedEvent>(&ev); f && f->focused) r.any_input = true;
  }
  // A held button with pointer movement counts as a touch even in a frame with no listed events.
  if (input.pointer.any_down() && (input.pointer.delta.x != 0 || input.pointer.delta.y != 0)) {
    r.any_input = r.touch = true;
  }
  return r;
}

// Takes the EditFocus rank and records this note with the frame time as the last one touched.
void set_focus(const StickerHandles& h, std::string_view id, double t) {
  lock_order::OrderedLock lock(h.edit_focus->mu, lock_order::Rank::EditFocus);
  h.edit_focus->focus = std::pair{std::string(id), t};
}

// Whether the window's reported place is still the spring flight's rather than the user's. The
// window system's news of a move comes after the move: once the flight has ended and the window
// was put on its frame, the news of the flight's last steps may still arrive, and the sticker
// took such a step (a few points short of its cascade slot) for a place the user moved it to.
// So the flight's place is kept until the window is reported on its frame, or for a second.
bool landing(bkl_gui::Memory& mem, std::string_view id, bool in_flight, std::optional<Pos2> outer, Pos2 stored,
             Instant now) {
  const Id landing_id = mem_id("sticky-flight-landing", id);
  if (in_flight) {
    // While the spring flies, the deadline holds Instant::max() as a mark that the flight has not
    // ended yet.
    mem.insert(landing_id, Instant::max());
    return true;
  }
  auto until = mem.get<Instant>(landing_id);
  if (!until) return false;
  // On the first frame after the flight, the mark becomes a real deadline one second from now, so
  // the landing cannot hold the position any longer than that.
  if (*until == Instant::max()) mem.insert(landing_id, *(until = now + std::chrono::seconds(1)));
  if (!position_reported(outer, stored, false) || now > *until) {
    mem.remove(landing_id);
    return false;
  }
  return true;
}

// Steps 5 to 11: the position and the size as the window system reports them.
void report_geometry(Ui& ui, std::string_view id, const StickerHandles& h, std::optional<float> manual_h,
                     bool os_live_resize, Pos2 pos, Vec2 size) {
  GuiContext& ctx = ui.ctx();
  auto& mem = ctx.memory();
  const ViewportInfo info = ctx.viewport_info(ui.viewport_id());
  std::optional<Pos2> outer;
  if (info.outer_rect) outer = info.outer_rect->min;
  const Instant now = ctx.now();
  // A position accepted as the user's is queued as SetPos with the outer rect's corner. During a
  // flight and its landing, the landing flag is passed so that the flight's place is not taken for
  // a user move.
  if (position_reported(outer, pos, landing(mem, id, motion::spring_in_flight(id), outer, pos, now))) {
    push_cmd(h, state::UiCmd::SetPos{std::string(id), outer->x, outer->y});
  }
  const Id burst_id = mem_id("sticky-os-resize-inflight", id);
  const Id prev_id = mem_id("sticky-live-resize-prev", id);
  auto prev = mem.get<bool>(prev_id);
  // Traces only when the live-resize state changes, and on the first frame, when nothing was
  // stored yet.
  if (!prev || *prev != os_live_resize) {
    probe_line(fmt::format("[resize-probe] live-resize {} id={}", os_live_resize ? "enter" : "exit", id));
  }
  mem.insert(prev_id, os_live_resize);

  ResizeInput in;
  in.id = std::string(id);
  if (info.inner_rect) in.inner = info.inner_rect->size();
  in.stored = size;
  auto mem_floor = mem.get<float>(mem_id("sticky-manual-h", id));
  // The floor is the larger of the caller's manual height and the one the last grip drag left in
  // memory. Either one alone is used when the other is missing, and there is none when both are
  // missing. For example, 220 and 260 give 260.
  if (manual_h && mem_floor) {
    in.floor = std::max(*manual_h, *mem_floor);
  } else {
    in.floor = manual_h ? manual_h : mem_floor;
  }
  in.os_live_resize = os_live_resize;
  auto own = mem.get<Instant>(mem_id("sticky-resize-inflight", id));
  // The sticker's own resize counts as still in flight while the grip's deadline lies in the
  // future.
  in.own_inflight = own && *own > now;
  in.burst = mem.get<OsResizeBurst>(burst_id);
  in.now = now;
  ResizeOutcome out = resize_step(in);
  for (const auto& line : out.probe_lines) probe_line(line);
  // The burst that resize_step returns is stored so the next frame continues it; no burst clears
  // the stored one.
  if (out.burst) {
    mem.insert(burst_id, *out.burst);
  } else {
    mem.remove(burst_id);
  }
  if (out.inner_size_cmd) ctx.send_viewport_cmd(ui.viewport_id(), cmd::InnerSize{*out.inner_size_cmd});
  for (auto& c : out.cmds) push_cmd(h, std::move(c));
}

void draw_dog_ear(const Painter& p, const Rect& r, Color32 paper, int64_t overdue_secs, float fade, float unfocused) {
  const float s = dog_ear_size(overdue_secs);
  float emph = 1.0f;
  // When unfocused stickers dim, the emphasis runs from 0 at the unfocused alpha up to 1 at full
  // opacity. For example, unfocused 0.6 and fade 0.8 give (0.8 − 0.6) / 0.4 = 0.5.
  if (unfocused < 1.0f) emph = std::clamp((fade - unfocused) / (1.0f - unfocused), 0.0f, 1.0f);
  // A light paper gets a fixed dark ink; a dark paper takes the theme's sticker text colour.
  const Color32 ink = theme::relative_luminance(paper) > 0.5 ? Color32::from_hex(0x2B2723)
                                                              : theme::current()[theme::Slot::StickerText];
  const Pos2 a{r.min.x + s, r.max.y};
  const Pos2 b{r.min.x, r.max.y - s};
  const Pos2 c{r.min.x + 3.5147188f, r.max.y - 3.5147188f};
  // The fold is filled 16% of the way from paper toward ink, and its edge is drawn at 24%, both
  // scaled by the emphasis.
  p.convex_polygon({a, b, c}, toward(paper, ink, 0.16f * emph), Stroke{});
  p.line_segment(a, b, Stroke{1, toward(paper, ink, 0.24f * emph)});
}

void grip(Ui& ui, std::string_view id, const StickerHandles& h, const Rect& anchor, float shown) {
  GuiContext& ctx = ui.ctx();
  auto& mem = ctx.memory();
  // The grip is a 14-point square set 5 points in from the anchor's bottom-right corner.
  const Rect sq{Pos2{anchor.max.x - GRIP_SQUARE - GRIP_INSET, anchor.max.y - GRIP_SQUARE - GRIP_INSET},
                Pos2{anchor.max.x - GRIP_INSET, anchor.max.y - GRIP_INSET}};
  Response r = ui.interact(sq, mem_id("sticky-grip", id), Sense::drag_only());
  const Id hover_id = mem_id("sticky-grip-hover-probed", id);
  if (r.hovered && mem.get<bool>(hover_id) != true) {
    probe_line(fmt::format("[resize-probe] grip hover enter id={} rect={},{} {}x{}", id, sq.min.x, sq.min.y,
                           sq.width(), sq.height()));
  }
  mem.insert(hover_id, r.hovered);
  const theme::Theme& th = theme::current();
  theme::StickerPalette gp = theme::sticker_pal(th[theme::Slot::StickerPaper]);
  const Color32 g0 = fade_bytes(gp.grip, shown);
  const Color32 g1 = fade_bytes(th[theme::Slot::FaintBackground], shown);
  const bool active = r.hovered || r.dragged;
  // Eases between the faded grip colour and the faded faint background while the grip is hovered
  // or dragged.
  const float t = ctx.animate_bool(mem_id("grip-fade", id), active, double(motion::CONTROL_FAST_MS.load()) / 1000.0);
  const Stroke stroke{1.5f, toward(g0, g1, t)};
  const Painter& p = ui.painter();
  auto at = [&](float x, float y) { return Pos2{sq.min.x + x, sq.min.y + y}; };
  p.line_segment(at(6.843146f, 15.906855f), at(12.5f, 10.25f), stroke);
  p.line_segment(at(6.843146f, 12.906855f), at(12.5f, 7.25f), stroke);
  p.line_segment(at(3.8431458f, 15.906855f), at(9.5f, 10.25f), stroke);
  if (active) ui.set_cursor_icon(CursorIcon::ResizeNwSe);

  const Instant now = ctx.now();
  const Id drag_id = mem_id("grip-drag", id);
  const Id inflight = mem_id("sticky-resize-inflight", id);
  const auto info = ctx.viewport_info(ui.viewport_id());
  const auto ptr = ui.input().pointer.pos;
  const std::string sid(id);
  // Moves that came in the press's own frame are part of the drag: it is measured from where the
  // button went down, not from where the frame found the pointer.
  const auto press = ui.input().pointer.press_origin;
  // Records the press origin, or the current pointer when no origin is known, together with the
  // inner size at that moment. The in-flight deadline set here makes height merges wait.
  if (r.drag_started && info.inner_rect && (press || ptr)) {
    const Pos2 p0 = press ? *press : *ptr;
    mem.insert(drag_id, GripDrag{p0, info.inner_rect->size()});
    mem.insert(inflight, now + GRIP_INFLIGHT);
    probe_line(fmt::format("[resize-probe] drag_started id={} p0={},{} inner={}x{}", id, p0.x, p0.y,
                           info.inner_rect->width(), info.inner_rect->height()));
  }
  if (r.dragged && !r.drag_stopped && info.inner_rect && ptr) {
    // The press's own frame resizes only when moves came with the press.
    if (auto d = mem.get<GripDrag>(drag_id); d && !(r.drag_started && *ptr == d->p0)) {
      const Vec2 size = grip_drag_size(d->size0, d->p0, *ptr);
      ctx.send_viewport_cmd(ui.viewport_id(), cmd::InnerSize{size});
      push_cmd(h, state::UiCmd::SetSize{sid, size.x, size.y});
      push_cmd(h, state::UiCmd::SetManualH{sid, size.y});
      mem.insert(inflight, now + GRIP_INFLIGHT);
      probe_line(fmt::format("[resize-probe] dragged id={} size={}x{} p={},{}", id, size.x, size.y, ptr->x, ptr->y));
    }
  }
  if (r.drag_stopped) {
    // Where the button came up: a release outside the window is followed at once by word that the
    // pointer has gone, which leaves the frame no pointer.
    const auto up = r.interact_pointer_pos;
    probe_line(fmt::format("[resize-probe] drag_stopped enter id={} ptr={} anchor={}", id, up.has_value(),
                           mem.contains(drag_id)));
    // The release sets the final size and stores the floor from grip_drag_floor under
    // sticky-manual-h, which report_geometry reads next frame. Removing the deadline lets height
    // merges resume.
    if (auto d = mem.get<GripDrag>(drag_id); d && up) {
      const Vec2 size = grip_drag_size(d->size0, d->p0, *up);
      ctx.send_viewport_cmd(ui.viewport_id(), cmd::InnerSize{size});
      push_cmd(h, state::UiCmd::SetSize{sid, size.x, size.y});
      const float floor = grip_drag_floor(d->size0, d->p0, *up);
      mem.insert(mem_id("sticky-manual-h", id), floor);
      mem.remove(inflight);
      probe_line(fmt::format("[resize-probe] drag_stopped landed id={} floor={}", id, floor));
      push_cmd(h, state::UiCmd::SetManualH{sid, floor});
    }
    // The anchor is dropped even when no release position came, so the next drag never starts from
    // a stale origin.
    mem.remove(drag_id);
  }
}

}  // namespace

float dog_ear_size(int64_t overdue_secs) {
  // Less than one day overdue, including not yet due, gives 12; less than three days gives 14;
  // otherwise 18.
  if (overdue_secs <= DAY - 1) return 12.0f;
  if (overdue_secs <= THREE_DAYS - 1) return 14.0f;
  return 18.0f;
}

std::optional<int64_t> due_wake_secs(int64_t secs_until_due) {
  // A due time in the future wakes the sticker exactly at the due time.
  if (secs_until_due > 0) return std::max<int64_t>(secs_until_due, 1);
  const int64_t d = -secs_until_due;
  // Once overdue, the next wake-up is when the dog-ear grows. For example, 3,600 s overdue wakes
  // in 82,800 s. After three days nothing changes, so no wake-up is returned.
  if (d < DAY) return std::max<int64_t>(DAY - d, 1);
  if (d < THREE_DAYS) return std::max<int64_t>(THREE_DAYS - d, 1);
  return std::nullopt;
}

// Height merges wait while the caller's flag is set, while an OS resize burst is before its
// deadline, or while the grip's own deadline lies ahead.
bool height_merge_suspended(GuiContext& ctx, std::string_view id, bool flag) {
  if (flag) return true;
  const Instant now = ctx.now();
  auto& mem = ctx.memory();
  if (auto b = mem.get<OsResizeBurst>(mem_id("sticky-os-resize-inflight", id)); b && now < b->deadline) return true;
  auto own = mem.get<Instant>(mem_id("sticky-resize-inflight", id));
  return own && *own > now;
}

namespace sheet_autopen_probe {

// Takes id:sheet:milliseconds; parts after the third are ignored. A leading '+' is allowed, only
// digits may follow, and from_chars rejects values too large for uint64_t. For example,
// "n1:palette:+1500" opens the palette on n1 and closes it 1.5 s later.
std::optional<SheetAutopenProbe> parse(std::string_view value) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    size_t at = value.find(':', start);
    parts.push_back(value.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) break;
    start = at + 1;
  }
  if (parts.size() < 3 || parts[0].empty()) return std::nullopt;
  SheetAutopenProbe p;
  p.id = std::string(parts[0]);
  if (parts[1] == "clock") {
    p.sheet = Sheet::Clock;
  } else if (parts[1] == "palette") {
    p.sheet = Sheet::Palette;
  } else {
    return std::nullopt;
  }
  std::string_view ms = parts[2];
  if (!ms.empty() && ms.front() == '+') ms.remove_prefix(1);
  if (ms.empty()) return std::nullopt;
  uint64_t n = 0;
  for (char ch : ms) {
    if (ch < '0' || ch > '9') return std::nullopt;
  }
  auto [ptr, ec] = std::from_chars(ms.data(), ms.data() + ms.size(), n);
  if (ec != std::errc() || ptr != ms.data() + ms.size()) return std::nullopt;
  p.delay = std::chrono::milliseconds(n);
  return p;
}

const std::optional<SheetAutopenProbe>& PARSED() {
  // Reads and parses the probe once, on first use; later changes to the environment are not seen.
  static const std::optional<SheetAutopenProbe> parsed = [] {
    auto v = bkl_core::probes::read("BKL_NTV_SHEET_AUTOPEN");
    return v ? parse(*v) : std::nullopt;
  }();
  return parsed;
}

}  // namespace sheet_autopen_probe

void pass(Ui& ui, const SharedBoard& board, std::string_view id, const StickerHandles& handles,
          std::optional<float> manual_h, bool os_live_resize, const StickerLabels& labels, Pos2 pos, Vec2 size) {
  GuiContext& ctx = ui.ctx();
  auto& mem = ctx.memory();
  const std::string sid(id);
  // Empty text rows get the short caret raised 4 points.
  text_field::set_empty_row_caret_ink_comp(4);
  // 1-4: queue length, view, open sheet, the sheet probe.
  const size_t queued = queue_len(handles);
  // Mutable: the title row shows a title edited in this frame.
  StickerView view = view_of(board, handles, id);
  // The sheet as it was before sheet_autopen, which may open or close one during this same pass.
  const std::optional<Sheet> sheet_at_start = handles.sheets->with([&](auto& m) -> std::optional<Sheet> {
    auto it = m.find(sid);
    return it == m.end() ? std::nullopt : std::optional<Sheet>(it->second);
  });
  sheet_autopen(ctx, handles, id);
  // A press takes the keyboard only where it starts editing or focuses a field (the title, the
  // text, an open sheet); a press anywhere else leaves the keyboard where it was, so that letters
  // typed next never go to a sticker with nowhere to put them.
  ctx.key_zone(sheet_at_start ? ui.max_rect() : Rect::nothing());
  // 5-11: position and size.
  report_geometry(ui, id, handles, manual_h, os_live_resize, pos, size);

  // 12-14: interaction, title focus, freshness.
  const double t = ctx.time();
  const Interaction in = classify(ui.input());
  bool native_recent = false;
  // Native interactions are considered only when an editor host exists, and they count as recent
  // for 3 s after they happened.
  if (handles.ntv) {
    if (auto at = bkl_platform_mac::ntv::monitors::take_native_interact(id)) {
      native_recent = ctx.now() - *at <= std::chrono::duration_cast<Duration>(std::chrono::duration<double>(RECENT_SECS));
    }
  }
  if (in.any_input || in.touch || native_recent) set_focus(handles, id, t);
  const bool title_focused = sticker_chrome::title_focused(ui, id);
  bool fresh = false;
  {
    // The two locks are taken in rank order, fresh before ephemerals. A fresh sticker stops being
    // fresh on a touch or a focused title; both marks are cleared and the focus time is stamped.
    lock_order::OrderedLock lf(handles.fresh->mu, lock_order::Rank::Fresh);
    lock_order::OrderedLock le(handles.ephemerals->mu, lock_order::Rank::Ephemerals);
    auto eph = handles.ephemerals->value.find(sid);
    fresh = (eph != handles.ephemerals->value.end() && eph->second.fresh) || handles.fresh->value.contains(sid);
    if (fresh && (in.touch || title_focused)) {
      if (eph != handles.ephemerals->value.end()) eph->second.fresh = false;
      handles.fresh->value.erase(sid);
      set_focus(handles, id, t);
    }
  }
  // 15: a sheet closed.
  const bool sheet_open = handles.sheets->with([&](auto& m) { return m.contains(sid); });
  const Id was_open = mem_id("sheet-was-open", id);
  // On the frame a sheet closes, the focus time is refreshed. If a height snapshot was seeded, the
  // sticker goes back to that height when it differs by more than LEAST_CHANGE, and all the
  // snapshot keys are then cleared.
  if (!sheet_open && mem.get<bool>(was_open) == true) {
    set_focus(handles, id, t);
    if (mem.get<bool>(mem_id("sheet-h-snap-seed", id)) == true) {
      if (auto snap = mem.get<float>(mem_id("sheet-h-snap", id)); snap && std::abs(*snap - size.y) > LEAST_CHANGE) {
        push_cmd(handles, state::UiCmd::SetSize{sid, size.x, *snap});
      }
      mem.remove(mem_id("sheet-h-snap", id));
      mem.remove(mem_id("sheet-h-snap-seed", id));
      mem.remove(mem_id("sheet-auto-h", id));
    }
  }
  mem.insert(was_open, sheet_open);

  // 16: opacity.
  bool recent = false;
  {
    std::lock_guard lock(handles.edit_focus->mu);
    const auto& f = handles.edit_focus->focus;
    recent = f && f->first == sid && t - f->second <= RECENT_SECS;
  }
  const float unfocused = handles.unfocused_alpha->get();
  const sticker_fade::FadeInput fin{unfocused, recent, native_recent, title_focused, fresh, sheet_open};
  const float fade = sticker_fade::gate(ctx, handles.fade_cells(), id, fin, t);
  // A recent touch ends by time alone: look again until it did. An idle opaque sticker is not
  // polled; what changes it from outside asks for its repaint.
  if (fade >= 1.0f && (recent || native_recent)) ctx.request_repaint_after(OPAQUE_REPAINT);
  const float shown = sticker_fade::shown_opacity(fade, ctx.viewport_info(ui.viewport_id()).transparent);

  // 17: due wake-ups.
  const LocalDateTime now_local = handles.local_now();
  int64_t overdue_secs = 0;
  bool overdue = false;
  // A note with no due time, or one marked done, gets no wake-up and is never overdue.
  if (view.due && !view.done) {
    const int64_t until = secs_until(*view.due, now_local);
    if (auto wake = due_wake_secs(until)) ctx.request_repaint_after(std::chrono::seconds(*wake));
    overdue = until <= 0;
    overdue_secs = -until;
  }
  // 18: the manual floor.
  if (manual_h) mem.insert(mem_id("sticky-manual-h", id), *manual_h);
  // 19-21: paper, palette, style.
  Color32 paper = view.damaged ? theme::current()[theme::Slot::AlertFill]
                               : theme::aged_paper(paper_for(view.color), overdue, overdue_secs);
  paper = fade_bytes(paper, shown);
  Pal pal = pal_for(view.color).with_fade(shown);
  const Rect body = ui.max_rect();
  // A damaged note's banner pushes the title row down, so the divider below moves by the same
  // amount.
  const float inset = view.damaged ? BANNER_H : 0.0f;
  bkl_gui::text_field::set_empty_row_caret_ink_comp(4);
  install_style(ui, pal, shown);
  // 22: the paper and its border.
  const Painter& p = ui.painter();
  p.rect_filled(body, CornerRadius::same(PAPER_RADIUS), paper);
  p.rect_stroke(body, CornerRadius::same(PAPER_RADIUS), Stroke{1, pal.border});
  // 23: the body.
  Rect bar = Rect::nothing();
  ui.frame(Frame{}, [&](Ui& inner) {
    BodyInput bi{size, inset, &labels, pal, shown, board, sid, &handles, &view, sheet_at_start, pos, body};
    bar = sticker_body(inner, bi);
  });
  // 24: the divider under the title row.
  const float dy = inset + body.min.y + TITLE_ROW_H - 0.5f;
  p.line_segment(Pos2{body.min.x, dy}, Pos2{body.max.x, dy}, Stroke{1, pal.divider});
  // 25: the dog-ear.
  if (overdue && !view.damaged) draw_dog_ear(p, body, paper, overdue_secs, shown, unfocused);
  // 26-27: the resize grip.
  const bool bar_known = bar.min.x <= bar.max.x && bar.min.y <= bar.max.y;
  grip(ui, id, handles, bar_known ? bar : body, shown);
  // 28: wake the shell when a command was queued.
  if (queue_len(handles) != queued) ctx.request_repaint_of(GuiContext::root());
}

}  // namespace bkl_ui::sticker_chrome

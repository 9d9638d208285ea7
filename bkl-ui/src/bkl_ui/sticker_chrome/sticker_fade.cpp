/*
 * Decides each sticker's opacity per frame and tracks which sticker's editor owns editing.
 * Ownership and the latest edit focus live in shared mutex-guarded cells, set by edit_focus_on and
 * cleared by edit_blur_if_owner. gate reads the window's focus events, keeps a per-sticker time of
 * lost focus in GUI memory, and drops ownership once that time is older than RESIGN_GRACE_SECS.
 * With BKL_FADE_DEBUG set, each change of a sticker's state text goes to standard error, labelled
 * by comparing the old and new opacity fields.
 */
#include "bkl_ui/sticker_chrome/sticker_fade.hpp"
#include "bkl_core/trace.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace bkl_ui::sticker_fade {

namespace {

using bkl_gui::Id;

// The exchange makes the no-compositor message print once per process, even when reached from
// several threads.
std::atomic<bool> NO_COMPOSITOR_LOGGED{false};

bool dbg_on() {
  // The variable is read once on the first call, so later changes to the environment are not seen.
  static const bool DBG_ON = std::getenv("BKL_FADE_DEBUG") != nullptr;
  return DBG_ON;
}

Id pending_id(std::string_view id) { return Id::make("fade-resign-pending", id); }

bool is_owner(const EditOwnerCell& owner, std::string_view id) {
  std::lock_guard lock(owner->mu);
  return owner->id && *owner->id == id;
}

void report_debug(bkl_gui::GuiContext& ctx, const FadeCells& cells, std::string_view id, const FadeInput& in,
                bool editing, float opacity, double now) {
  std::string sel = "none";
  {
    std::lock_guard lock(cells.edit_focus->mu);
    if (const auto& f = cells.edit_focus->focus) sel = fmt::format("{}@{:.1f}s", f->first, now - f->second);
  }
  std::string state = debug_state(in, editing, opacity, sel);
  Id key = Id::make("sticky-fade-dbg", id);
  auto old = ctx.memory().get<std::string>(key);
  // Only changes are logged, with the last state kept in GUI memory per sticker.
  if (old && *old == state) return;
  ctx.memory().insert(key, state);
  bkl_core::trace::err("{}\n", debug_line(id, change_label(old, state), in, editing, opacity, sel));
}

}  // namespace

// The two cells are locked one after the other, never together.
void edit_focus_on(const EditOwnerCell& owner, const EditFocusCell& focus, std::string_view id, double time) {
  {
    std::lock_guard lock(owner->mu);
    owner->id = std::string(id);
  }
  std::lock_guard lock(focus->mu);
  focus->focus = std::pair{std::string(id), time};
}

void edit_blur_if_owner(const EditOwnerCell& owner, std::string_view id) {
  std::lock_guard lock(owner->mu);
  if (owner->id && *owner->id == id) owner->id.reset();
}

void resign_pending_clear(bkl_gui::GuiContext& ctx, std::string_view id) { ctx.memory().remove(pending_id(id)); }

float gate(bkl_gui::GuiContext& ctx, const FadeCells& cells, std::string_view id, const FadeInput& in, double now) {
  bool gained = false, lost = false;
  for (const auto& ev : ctx.input().events) {
    if (const auto* f = std::get_if<bkl_gui::WindowFocusedEvent>(&ev)) (f->focused ? gained : lost) = true;
  }
  bool owner = is_owner(cells.edit_owner, id);
  Id pid = pending_id(id);
  auto& mem = ctx.memory();
  if (owner && (gained || in.native)) mem.remove(pid);
  // The insert comes after the removal, so a frame holding both a gain and a loss ends with a
  // pending time.
  if (owner && lost) mem.insert(pid, now);
  bool editing = false;
  if (owner) {
    auto since = mem.get<double>(pid);
    // Example: focus lost at 10.0 s; at 11.5 s the sticker still counts as editing, and at 12.1 s
    // it loses ownership and may fade.
    if (since && now - *since > RESIGN_GRACE_SECS) {
      edit_blur_if_owner(cells.edit_owner, id);
      mem.remove(pid);
    } else {
      editing = true;
    }
  }
  bool full = editing || in.fresh || in.recent || in.title_focused || in.sheet_open;
  float opacity = 1.0f;
  if (!full) {
    opacity = std::max(in.unfocused_alpha, 0.1f);
    // Clamped: 0.05 becomes 0.1, 1.4 becomes 1, and NaN, which std::max passes through and which
    // fails opacity == opacity, becomes 1.
    if (opacity > 1.0f || !(opacity == opacity)) opacity = 1.0f;
  }
  if (dbg_on()) report_debug(ctx, cells, id, in, editing, opacity, now);
  return opacity;
}

std::string debug_state(const FadeInput& in, bool editing, float opacity, std::string_view sel) {
  return fmt::format("{}|{}|{}|{}|{}|{}", in.recent, editing, in.title_focused, in.sheet_open, opacity, sel);
}

std::string debug_line(std::string_view id, std::string_view change, const FadeInput& in, bool editing,
                       float opacity, std::string_view sel) {
  return fmt::format("sticky-fade id={} chg={} recent={} edit={} titl={} sheet={} fade={:.2f} sel={}", id, change,
                     in.recent, editing, in.title_focused, in.sheet_open, opacity, sel);
}

bool was_full(std::string_view state) {
  std::vector<std::string_view> fields;
  size_t start = 0;
  while (true) {
    size_t bar = state.find('|', start);
    // Every bar splits, and an empty text still gives one empty field.
    fields.push_back(state.substr(start, bar == std::string_view::npos ? std::string_view::npos : bar - start));
    if (bar == std::string_view::npos) break;
    start = bar + 1;
  }
  if (fields.size() < 5) return false;
  std::string f(fields[4]);
  char* end = nullptr;
  double v = std::strtod(f.c_str(), &end);
  // The whole field must parse: "true|false|false|false|0.6|none" gives 0.6 and so false, while a
  // field like "1x" gives false.
  if (f.empty() || end != f.c_str() + f.size()) return false;
  return v >= 1.0;
}

std::string_view change_label(const std::optional<std::string>& old_state, std::string_view new_state) {
  if (!old_state) return "init";
  bool was = was_full(*old_state), now = was_full(new_state);
  if (now && !was) return "promote";
  if (was && !now) return "demote";
  return "hold";
}

float shown_opacity(float fade, bool window_transparent) {
  if (window_transparent) return fade;
  if (!NO_COMPOSITOR_LOGGED.exchange(true)) {
    bkl_core::trace::err("bkl-ui: no compositor, stickers are drawn opaque (fade {:.2f} not shown)\n", fade);
  }
  return 1.0f;
}

}  // namespace bkl_ui::sticker_fade

/*
 * Draws the quick-add window once per frame: a rounded panel with an alert banner that slides in
 * at the top, an input row, a separator and a hint row of key caps. The caller owns the field's
 * text; once the field has taken this frame's typing, quick_input_action turns the keys into Close
 * or Commit, and each is pushed as a command on the shared queue. A loss of focus coming more than
 * the grace period after the last gain pushes a close as well. The banner's animated height is
 * kept in the context memory, so banner_height can read it outside the pass. Probes can set the
 * window's position and the prefilled text.
 */
#include "quick_window.hpp"

#include <fmt/core.h>

#include <charconv>
#include <cmath>
#include <cstdio>

#include "bkl_core/probes.hpp"
#include "bkl_core/unicode.hpp"
#include "bkl_gui/context.hpp"
#include "bkl_ui/capture/line_input.hpp"
#include "bkl_ui/i18n.hpp"
#include "bkl_ui/look/icons.hpp"
#include "bkl_ui/look/kbd.hpp"
#include "bkl_ui/look/theme.hpp"
#include "bkl_core/trace.hpp"

namespace bkl_ui::quick_window {

using namespace bkl_gui;
using theme::Slot;

namespace {

// Accepts only a trimmed string that parses whole to a finite float: " 12.5 " gives 12.5, while
// "12px", an empty string and "inf" give none.
std::optional<float> parse_float(std::string_view s) {
  s = bkl_core::unicode::trim(s);
  if (s.empty()) return std::nullopt;
  float v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

// Writes the line to the error trace only when k11_log_enabled() is on.
void k11(const std::string& line) {
  if (!k11_log_enabled()) return;
  bkl_core::trace::write_err(line + "\n");
}

// Reads the size under the queue's lock; pass compares it before and after to tell whether it
// pushed a command.
size_t queue_len(state::CmdQueue& q) {
  std::lock_guard lock(q.mu);
  return q.cmds.size();
}

Color32 slot(Slot s) { return theme::current()[s]; }

// The hint row: "Enter new  Esc closes" on the left, the global hotkey on the right.
void hint_row(Ui& ui, const Rect& row, const i18n::I18n& tr, const std::optional<std::string>& hotkey) {
  const Painter& p = ui.painter();
  const Fonts& fonts = ui.ctx().fonts();
  FontId small = ui.style().font(TextStyle::Small);
  Color32 ink = slot(Slot::ChromeWeakText);
  auto label = [&](std::string_view key) {
    LayoutJob job;
    job.text = i18n::strip_bidi_isolate(tr.tr(key));
    job.font = small;
    job.color = ink;
    return std::make_shared<const Galley>(layout(fonts, std::move(job)));
  };
  auto enter = kbd::layout_label(fonts, "Enter");
  auto esc = kbd::layout_label(fonts, "Esc");
  auto save = label("quick-hint-save");
  auto close = label("quick-hint-close");
  std::shared_ptr<const Galley> global, key;
  if (hotkey) {
    global = label("quick-hint-global");
    key = kbd::layout_label(fonts, *hotkey);
  }
  // Cap height is the Enter label's height plus 4; the row grows to the tallest of the given row,
  // the caps and the texts.
  float c = enter->size.y + 4;
  float h = std::max({row.height(), c, save->size.y, close->size.y, global ? global->size.y : 0.0f});
  Rect r = Rect::from_min_size(row.min, {row.width(), h});
  float cy = r.center().y;
  auto cap_at = [&](float x, const std::shared_ptr<const Galley>& g) {
    Rect cap = Rect::from_min_size({x, cy - c / 2}, {g->size.x + 10, c});
    kbd::paint_anchored(p, cap, g, cy);
    return cap.right();
  };
  auto text_at = [&](float x, const std::shared_ptr<const Galley>& g) {
    p.galley({x, cy - g->size.y / 2}, g, ink);
    return x + g->size.x;
  };
  // The left group runs left to right from a 14-point inset, and each cap is its label's width
  // plus 10.
  float x = r.left() + 14;
  x = cap_at(x, enter) + 4;
  x = text_at(x, save) + 6;
  x = cap_at(x, esc) + 4;
  text_at(x, close);
  if (hotkey) {
    // The hotkey cap sits 14 points from the right edge, with its label 4 points to the left of
    // it.
    float cap_left = r.right() - 14 - (key->size.x + 10);
    cap_at(cap_left, key);
    text_at(cap_left - 4 - global->size.x, global);
  }
}

void banner(Ui& ui, const Rect& R, float h, const i18n::I18n& tr, state::Cell<std::optional<std::string>>& lost,
            bool held) {
  const Painter& p = ui.painter();
  // The band and its bottom line are drawn even when no reason is set, so a banner still sliding
  // away keeps its fill.
  Rect B = Rect::from_min_max(R.min, {R.right(), R.top() + h});
  p.rect_filled(B, CornerRadius{}, slot(Slot::AlertFill));
  p.line_segment({R.left(), R.top() + h}, {R.right(), R.top() + h}, Stroke{1, Color32{32, 10, 10, 46}});
  // The lock is held for the rest of the function, and the reason is copied for the tooltip.
  std::lock_guard lock(lost.mu);
  if (!lost.value) return;
  std::string reason = *lost.value;
  float by = B.center().y;
  Color32 alert = slot(Slot::Alert);
  icons::alert(p, Rect::from_min_max({R.left() + 12, by - 6}, {R.left() + 24, by + 6}), alert);
  FontId small = ui.style().font(TextStyle::Small);
  const Fonts& fonts = ui.ctx().fonts();
  std::string link = i18n::strip_bidi_isolate(tr.tr("vault-open-location"));
  float lw = text_width(fonts, link, small);
  float lx = R.right() - 8 - lw;
  p.text({lx, by}, Align2::left_center(), link, small, alert);
  LayoutJob msg;
  msg.text = i18n::strip_bidi_isolate(tr.tr(held ? "vault-held-banner" : "vault-lost-banner"));
  msg.font = small;
  msg.color = alert;
  // The message fills the space between the icon column (left + 32) and 8 points before the link,
  // cut to one elided row.
  msg.wrap_width = std::max(0.0f, lx - 8 - (R.left() + 32));
  msg.max_rows = 1;
  msg.elide = true;
  auto g = p.layout(std::move(msg));
  p.galley({R.left() + 32, by - g->size.y / 2}, g, alert);
  // The click area covers the link with 6 points of margin; hovering shows the full reason.
  Response r = ui.interact(Rect::from_min_max({lx - 6, R.top()}, {R.right(), R.top() + h}),
                           Id::of("bkl-quick-vault-banner-open"), Sense::click_only());
  ui.on_hover_text(r, reason);
  // A click is recognised; the window defines no action for it.
}

}  // namespace

ViewportOptions builder(ScreenRect s, float banner_h) {
  ViewportOptions o;
  o.title = std::string(TITLE);
  // Centred on the screen using BASE_HEIGHT only, so the banner's extra height grows the window
  // downward from that place; the BKL_QUICK_AT probe overrides the position.
  o.position = debug_at().value_or(Pos2{(s.min_x + s.max_x - WIDTH) / 2, (s.min_y + s.max_y - BASE_HEIGHT) / 2});
  o.inner_size = Vec2{WIDTH, BASE_HEIGHT + banner_h};
  o.transparent = true;
  o.decorations = false;
  o.active = true;
  o.taskbar = false;
  o.window_level = WindowLevel::AlwaysOnTop;
  return o;
}

// Splits at the first comma: "10,20" gives (10, 20), while "10", "10,x" and "1,2,3" give none.
std::optional<Pos2> parse_at(std::string_view v) {
  auto comma = v.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  auto x = parse_float(v.substr(0, comma));
  auto y = parse_float(v.substr(comma + 1));
  if (!x || !y) return std::nullopt;
  return Pos2{*x, *y};
}

std::optional<Pos2> debug_at() {
  auto v = bkl_core::probes::read("BKL_QUICK_AT");
  return v ? parse_at(*v) : std::nullopt;
}

// Gives none when the BKL_QUICK_TEXT probe is unknown or has no value; otherwise its value,
// trimmed.
std::optional<std::string> prefill_text_from_probe() {
  const auto* p = bkl_core::probes::lookup("BKL_QUICK_TEXT");
  if (!p) return std::nullopt;
  auto v = bkl_core::probes::announced_read(*p);
  if (!v) return std::nullopt;
  return std::string(bkl_core::unicode::trim(*v));
}

bool k11_log_enabled() {
  // Worked out once per process; later changes to the probe are not seen.
  static const bool on = [] {
    return bkl_core::probes::lookup("BKL_QUICK_K11_LOG") && bkl_core::probes::forensics_enabled("BKL_QUICK_K11_LOG");
  }();
  return on;
}

// Escape comes first. Within the events, Command+W returns Close at once, even after an Enter.
// Enter with text that is blank after trimming closes, and "  milk " commits "milk".
QuickAction quick_input_action(const FrameInput& input, std::string_view text) {
  if (input.key_pressed(Key::Escape)) return {QuickAction::Close{}};
  bool enter = false;
  for (const auto& ev : input.events) {
    const auto* k = std::get_if<KeyEvent>(&ev);
    if (!k || !k->pressed) continue;
    if (k->key == Key::W && k->modifiers.command()) return {QuickAction::Close{}};
    if (k->key == Key::Enter) enter = true;
  }
  if (!enter) return {QuickAction::Idle{}};
  std::string_view t = bkl_core::unicode::trim(text);
  if (t.empty()) return {QuickAction::Close{}};
  return {QuickAction::Commit{std::string(t)}};
}

// A gain records its time. A loss closes only when a gain has been recorded more than
// FOCUS_GRACE_SECS earlier, so a gain and a loss in the same frame never close.
bool focus_loss_closes(std::optional<double>& focus, bool gained, bool lost, double now) {
  if (gained) focus = now;
  return lost && focus && now - *focus > FOCUS_GRACE_SECS;
}

// Gives 0 until pass has stored a height.
float banner_height(GuiContext& ctx) { return ctx.memory().get<float>(Id::of(BANNER_ID).with("now")).value_or(0); }

void pass(Ui& ui, std::string& text, QuickCells cells) {
  GuiContext& ctx = ui.ctx();
  ui.style_mut() = theme::cached_style(theme::StyleVariant::Chrome);
  ui.visuals_mut().weak_text_color = slot(Slot::FaintText);
  const i18n::I18n tr = i18n::I18n::for_locale(cells.lang.get());
  const Rect R = ui.max_rect();

  bool has_reason = cells.vault_lost.with([](const auto& v) { return v.has_value(); });
  // Eases toward BANNER_HEIGHT while vault_lost holds a reason, and toward 0 otherwise.
  float h = ctx.animate_value(Id::of(BANNER_ID), has_reason ? BANNER_HEIGHT : 0.0f, BANNER_SECS);
  ctx.memory().insert(Id::of(BANNER_ID).with("now"), h);
  size_t before = queue_len(cells.cmds);

  // The panel: the transparent 2-point stroke only reserves the band the outline is drawn in.
  const Painter& p = ui.painter();
  p.rect_filled(R, CornerRadius::same(12), slot(Slot::ChromeBackground));
  float x0 = R.left() + 2, x1 = R.right() - 2;
  // Content starts below the 2-point outline band, the rounded banner height and a 12-point gap.
  float y0 = R.top() + 2 + std::round(h) + 12;

  // Input row: zap icon, the field, the return cap.
  Rect row = Rect::from_min_max({x0, y0}, {x1, y0 + 29});
  float cy = row.center().y;
  float zap_x = x0 + 14;
  icons::zap(p, Rect::from_min_size({zap_x, cy - 8}, {16, 16}), slot(Slot::Accent));
  auto ret = kbd::layout_label(ctx.fonts(), "\u23CE");
  Vec2 cap = kbd::cap_size(*ret);
  Rect cap_rect = Rect::from_min_size({x1 - 14 - cap.x, cy - cap.y / 2}, cap);
  kbd::paint(p, cap_rect, ret);
  float spacing = ui.style().spacing.item_spacing.x;
  line_input::LineInput field;
  field.id = Id::of("bkl-quick-field");
  // The field spans from past the 16-point zap icon to the return cap, with item spacing on both
  // sides.
  field.rect = Rect::from_min_max({zap_x + 16 + spacing, row.top()}, {cap_rect.left() - spacing, row.bottom()});
  field.font = ui.style().font(TextStyle::Body);
  field.text_color = ui.style().visuals.text_color();
  field.hint_color = slot(Slot::FaintText);
  field.hint = tr.tr("quick-add-hint");
  field.text_dy = 4;
  auto& mem = ctx.memory();
  // The caret stays in the field: it takes the focus whenever nothing else has it.
  if (mem.focused(ui.viewport_id()) != field.id) mem.request_focus(ui.viewport_id(), field.id);
  line_input::show(ui, field, text);

  // Separator and hint row.
  p.rect_filled(Rect::from_min_max({x0, y0 + 29}, {x1, y0 + 30}), CornerRadius{},
                ui.style().visuals.widgets.noninteractive.bg_stroke.color);
  hint_row(ui, Rect::from_min_max({x0, y0 + 37}, {x1, y0 + 54}), tr, cells.hotkey);

  // Keys, after the field took this frame's typing.
  QuickAction action = quick_input_action(ui.input(), text);
  // Each Close or Commit pushes exactly one command, and Idle pushes none.
  if (std::holds_alternative<QuickAction::Close>(action.value)) {
    k11(fmt::format("[K11] action=Close len={}", text.size()));
    cells.cmds.push(state::UiCmd::CloseQuick{});
  } else if (const auto* c = std::get_if<QuickAction::Commit>(&action.value)) {
    k11(fmt::format("[K11] action=Commit len={}", c->text.size()));
    cells.cmds.push(state::UiCmd::QuickAdd{c->text});
  }

  // The banner is drawn only once it is more than half a point tall, and the accent outline comes
  // after it so it lies over the banner's corners.
  if (h > 0.5f) banner(ui, R, h, tr, cells.vault_lost, cells.vault_held);
  p.rect_stroke(R, CornerRadius::same(12), Stroke{2, slot(Slot::Accent)}, StrokeKind::Inside);

  // Focus-loss close.
  {
    // The focus cell stays locked while its value is read for the log and updated by
    // focus_loss_closes.
    std::lock_guard lock(cells.focus.mu);
    bool gained = false, lost = false;
    for (const auto& ev : ui.input().events) {
      if (const auto* f = std::get_if<WindowFocusedEvent>(&ev)) (f->focused ? gained : lost) = true;
    }
    double now = ctx.time();
    if (k11_log_enabled()) {
      auto& v = cells.focus.value;
      k11(fmt::format("[K11] got={} lost={} ef={} now={:.2f}", gained, lost,
                      v ? fmt::format("Some({})", *v) : std::string("None"), now));
    }
    if (focus_loss_closes(cells.focus.value, gained, lost, now)) {
      k11("[K11] CLOSE pushed");
      cells.cmds.push(state::UiCmd::CloseQuick{});
    }
  }

  // Asks the root viewport to repaint only when this pass added to the queue.
  if (queue_len(cells.cmds) > before) ctx.request_repaint_of(GuiContext::root());
}

}  // namespace bkl_ui::quick_window

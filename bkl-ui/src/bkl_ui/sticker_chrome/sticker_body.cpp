/*
 * Draws a sticker's body top to bottom in one pass: an optional banner, the title row, the editor
 * area (native editor, unread line or a sheet in a scroll area) and the due bar. Rectangles are
 * derived from the stored size rather than laid out, and the whole span is claimed with
 * allocate_rect afterwards. The bar shows either the live reminder toast, read and pruned under
 * the DueToasts lock, or the time left from due_bar_text. A sheet taller than its area asks for a
 * larger window through push_cmd.
 */
#include "bkl_ui/sticker_chrome/sticker_body.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "bkl_ui/look/icons.hpp"
#include "bkl_ui/look/motion.hpp"
#include "bkl_ui/look/theme.hpp"
#include "bkl_ui/state/lock_order.hpp"
#include "bkl_ui/sticker_chrome/title_row.hpp"
#include "bkl_ui/sticker_sheets/sheets.hpp"
#include "bkl_ui/sticker_ntv/sticker_ntv.hpp"

namespace bkl_ui::sticker_chrome {

using namespace bkl_gui;

namespace {

constexpr float ICON_X = 12.0f;
constexpr float TEXT_X = 30.0f;
constexpr float BODY_FONT = 12.0f;
constexpr auto SHEET_GROW_HOLD = std::chrono::milliseconds(800);

FontId body_font() { return FontId::proportional(BODY_FONT); }

// Each byte times f, rounded half up, at most 255.
Color32 faded_round_up(Color32 c, float f) {
  // Example: a byte of 45 at f 0.5 gives floor(22.5 + 0.5) = 23, and any result above 255 is
  // capped.
  auto s = [f](uint8_t b) { return uint8_t(std::min(255.0f, std::floor(float(b) * f + 0.5f))); };
  return Color32::from_rgba_premultiplied(s(c.r), s(c.g), s(c.b), s(c.a));
}

void draw_banner(Ui& ui, const BodyInput& in) {
  // The strip is full width and inset tall. Its text is limited to the width less 28, drawn 14 in
  // and centred vertically.
  auto [banner, _] = ui.allocate_exact_size(Vec2{ui.available_size().x, in.inset}, Sense::hover());
  const Painter& p = ui.painter();
  auto g = p.layout(LayoutJob{in.labels->err_banner, body_font(), in.pal.alert,
                              std::max(banner.width() - 28.0f, 0.0f), 1, true});
  p.galley(Pos2{banner.min.x + 14, banner.center().y - g->size.y / 2}, g, in.pal.alert);
  // The divider sits one pixel above the strip's bottom edge, inside the strip.
  const float y = banner.max.y - 1;
  p.line_segment(Pos2{banner.min.x, y}, Pos2{banner.max.x, y},
                 Stroke{1, faded_round_up(Color32::from_rgba_premultiplied(32, 10, 10, 46), in.fade)});
}

// Grows the window until the open sheet fits; a further growth waits for the window to reach
// the last request or for 800 ms.
void grow_for_sheet(Ui& ui, const BodyInput& in, float content_h, float editor_h) {
  auto& mem = ui.ctx().memory();
  const Instant now = ui.ctx().now();
  // The scroll area gets editor_h less the bar, so this is the shortfall: editor 200 and content
  // 250 give need 78, asking for stored height + 78.
  const float need = content_h + DUE_BAR_H - editor_h;
  const Id auto_id = Id::make("sheet-auto-h", in.id);
  bool hold = false;
  if (auto rec = mem.get<SheetAutoHeight>(auto_id); rec && now < rec->until) {
    auto inner = ui.ctx().viewport_info(ui.viewport_id()).inner_rect;
    // An unexpired request holds further growth while the window's inner height is unknown or more
    // than 1 pt from the requested height.
    hold = !inner || std::abs(inner->height() - rec->h) > 1.0f;
  }
  const Id seed = Id::make("sheet-h-snap-seed", in.id);
  // The seed makes this run once per sticker id while GUI memory keeps it, saving the stored
  // height at the first sheet frame under sheet-h-snap.
  if (mem.get<bool>(seed) != true) {
    mem.insert(Id::make("sheet-h-snap", in.id), in.size.y);
    mem.insert(seed, true);
  }
  if (need > 0.5f && !hold) {
    // The target builds on the stored size, not the read-back one.
    mem.insert(auto_id, SheetAutoHeight{in.size.y + need, now + SHEET_GROW_HOLD});
    push_cmd(*in.handles, state::UiCmd::SetSize{in.id, in.size.x, in.size.y + need});
  }
}

// The reminder toast with its undo button; false when the sticker has no live toast.
bool draw_toast(Ui& ui, const BodyInput& in, const Rect& bar, float c, const Rect& icon_sq) {
  const StickerHandles& h = *in.handles;
  if (!h.due_toasts) return false;
  const Instant now = ui.ctx().now();
  // The lock stays held to the end, including push_cmd, which takes the Cmds lock inside it.
  state::lock_order::OrderedLock lock(h.due_toasts->mu, state::lock_order::Rank::DueToasts);
  auto& toasts = h.due_toasts->value;
  auto it = toasts.find(in.id);
  if (it == toasts.end()) return false;
  // An expired toast is removed here, and false lets the caller draw the due text instead.
  if (it->second.expired(now)) {
    toasts.erase(it);
    return false;
  }
  // The toast is copied so that toast.prev is still valid after the erase on undo.
  const DueToast toast = it->second;
  const theme::Theme& th = theme::current();
  const Painter& p = ui.painter();
  icons::clock(p, icon_sq, th[theme::Slot::Accent]);
  std::string msg = toast.due ? fill_t(in.labels->due_toast_set, in.labels->fmt_abs_due(*toast.due, h.local_now()))
                              : in.labels->due_toast_clear;
  auto undo = p.layout(LayoutJob{in.labels->undo, body_font(), th[theme::Slot::Accent]});
  const float w = undo->size.x + 12;
  // The button is 24 tall and centred on c. Its text is padded 6 per side, and its right edge is
  // 12 in from the bar.
  Rect btn{Pos2{bar.max.x - 12 - w, c - 12}, Pos2{bar.max.x - 12, c + 12}};
  // The message's wrap width stops 10 pt short of the button.
  const float room = std::max(btn.min.x - 6 - (bar.min.x + 24) - 4, 0.0f);
  auto text = p.layout(LayoutJob{msg, body_font(), th[theme::Slot::Icon], room, 1, true});
  p.galley(Pos2{bar.min.x + TEXT_X, c - text->size.y / 2}, text, th[theme::Slot::Icon]);
  const bool inside = ui.input().pointer.pos && btn.contains(*ui.input().pointer.pos);
  const float v = ui.ctx().animate_bool(Id::make("due-toast-undo-fade", in.id), inside, double(motion::CONTROL_FAST_MS.load()) / 1000.0);
  if (v > 0) {
    Color32 f = th[theme::Slot::AccentFill];
    // The hover value v scales every byte, alpha included, so the premultiplied fill fades in and
    // out as a whole.
    auto sc = [v](uint8_t b) { return uint8_t(std::min(255.0f, float(b) * v)); };
    p.rect_filled(btn, CornerRadius::same(6), Color32::from_rgba_premultiplied(sc(f.r), sc(f.g), sc(f.b), sc(255)));
  }
  p.galley(Pos2{btn.min.x + 6, c - undo->size.y / 2}, undo, th[theme::Slot::Accent]);
  Response r = ui.interact(btn, Id::make("due-toast-undo", in.id), Sense::click_only());
  if (r.clicked) {
    toasts.erase(in.id);
    // Undo removes the toast and sets the due time back to toast.prev.
    push_cmd(h, state::UiCmd::SetDue{in.id, toast.prev});
  } else {
    const Instant end = toast.shown_at + DueToast::LIFETIME;
    // Schedules one repaint at the toast's end, so it disappears without input.
    if (end > now) ui.ctx().request_repaint_after(end - now);
  }
  return true;
}

}  // namespace

int64_t secs_until(const LocalDateTime& due, const LocalDateTime& now) {
  const int64_t d = due.unix_nanos() - now.unix_nanos();
  return d / 1'000'000'000;  // C++ division truncates toward zero
}

std::optional<DueText> due_bar_text(const StickerView& view, const LocalDateTime& now, const StickerLabels& labels) {
  if (!view.due || view.done) return std::nullopt;
  const int64_t d = secs_until(*view.due, now);
  // From the due moment on the reminder is overdue, as the board and the paper already show it.
  if (d <= 0) return DueText{labels.due_overdue, true};
  std::string text;
  if (d > 86'399) {
    // Counts are whole units rounded down: 90 000 s is 1 day, 7 199 s is 1 hour, and 30 s still
    // shows 1 minute.
    text = fill_n(labels.due_in_days, uint64_t(d / 86'400));
  } else if (d > 3'599) {
    text = fill_n(labels.due_in_hours, uint64_t(d / 3'600));
  } else {
    text = fill_n(labels.due_in_min, uint64_t(std::max<int64_t>(d / 60, 1)));
  }
  if (view.repeat) {
    const std::string& rule = *view.repeat;
    // Rules other than daily and weekly are shown as their raw text after a middle dot.
    const std::string label = rule == "daily" ? labels.repeat_daily : rule == "weekly" ? labels.repeat_weekly : rule;
    text += " \u00B7 " + label;
  }
  return DueText{std::move(text), false};
}

float editor_height(float window_h, float inset) {
  // The result is floored at EDITOR_MIN_H, so in a short window the areas add up to more than the
  // window height.
  return std::max(window_h - TITLE_ROW_H - DUE_BAR_H - inset, EDITOR_MIN_H);
}

Rect sticker_body(Ui& ui, const BodyInput& in) {
  // No gap between rows, so the banner, title row and editor abut as the rectangles below assume.
  ui.spacing_mut().item_spacing.y = 0;
  if (in.inset > 0) draw_banner(ui, in);
  title_row(ui, in.board, in.id, *in.handles, *in.view, in.sheet, *in.labels, in.pos.x, in.pos.y, in.pal);

  const Rect avail = ui.available_rect_before_wrap();
  const float editor_h = editor_height(in.size.y, in.inset);
  Rect editor{Pos2{in.body_rect.min.x, avail.min.y}, Pos2{in.body_rect.max.x, avail.min.y + editor_h}};
  const StickerHandles& h = *in.handles;
  // A note too large to edit says so above its text, where the user looks when a click does not
  // start editing (the sticker of such a note is taller than the screen, so not at the bottom).
  // Of a note of megabytes only the start is shown: a second line says where the shown part ends
  // and how much is not shown, so that the end of the text is not taken for the end of the note.
  if (h.ntv && sticker_ntv::too_large(*h.ntv, in.id)) {
    std::vector<std::string> lines{in.labels->sticky_too_large};
    if (const auto cut = sticker_ntv::shown_part(*h.ntv, in.id)) {
      lines.push_back(in.labels->cut_text(cut->lines, cut->total_lines, cut->total_bytes - cut->bytes));
    }
    for (const auto& line : lines) {
      auto g = ui.painter().layout(LayoutJob{line, body_font(), in.pal.icon});
      ui.painter().galley(Pos2{editor.min.x + ICON_X, editor.min.y + (READ_ONLY_LINE_H - g->size.y) / 2}, g,
                          in.pal.icon);
      // Each read-only line moves the editor's top down 24 pt while its bottom, and so the due
      // bar, stay put.
      editor.min.y += READ_ONLY_LINE_H;
    }
  }
  // The sheet is copied out, so drawing below works on the copy rather than the shared map.
  std::optional<Sheet> sheet = h.sheets->with([&](auto& m) -> std::optional<Sheet> {
    auto it = m.find(in.id);
    return it == m.end() ? std::nullopt : std::optional<Sheet>(it->second);
  });
  // An unread note never syncs the native editor.
  if (in.view->unread) {
    // No editor until the note is read: the line says why the sticker does not take typing yet.
    const Painter& p = ui.painter();
    const Color32 col = theme::current()[theme::Slot::Icon];
    auto g = p.layout(LayoutJob{in.labels->sticky_unread, body_font(), col, std::max(editor.width() - 28.0f, 0.0f), 2, true});
    p.galley(Pos2{editor.min.x + 14, editor.min.y + 12}, g, col);
  } else if (h.ntv) {
    sticker_ntv::sync(ui, *h.ntv, in.board, h.ephemerals, in.id, in.view->color, in.fade, editor, sheet.has_value(),
                      in.labels->sticky_placeholder);
  }
  if (sheet) {
    Vec2 content{};
    ui.child(editor, Layout::top_down(), [&](Ui& area) {
      // The content size returned by the scroll area feeds grow_for_sheet.
      content = area.scroll_vertical(Id::make("sheet-scroll", in.id), std::max(editor_h - DUE_BAR_H, EDITOR_MIN_H),
                                     [&](Ui& s) { sticker_sheets::dispatch(s, in.id, h, *sheet, *in.view, *in.labels, in.pal); });
    });
    grow_for_sheet(ui, in, content.y, editor_h);
  }
  const Rect bar{Pos2{in.body_rect.min.x, editor.max.y}, Pos2{in.body_rect.max.x, editor.max.y + DUE_BAR_H}};
  // Claims the editor and the bar at once, so the layout moves past both.
  ui.allocate_rect(Rect{editor.min, bar.max}, Sense::hover());
  // A damaged note gets its bar rectangle back with nothing drawn in it.
  if (in.view->damaged) return bar;

  const LocalDateTime now = h.local_now();
  const Painter& p = ui.painter();
  auto text = due_bar_text(*in.view, now, *in.labels);
  if (text && text->overdue) {
    // Only the bottom two corners are rounded.
    p.rect_filled(bar, CornerRadius{0, 0, 12, 12}, in.pal.alert_fill);
  }
  p.line_segment(Pos2{bar.min.x, bar.min.y + 0.5f}, Pos2{bar.max.x, bar.min.y + 0.5f}, Stroke{1, in.pal.divider});
  // c is the bar's vertical centre, 14 into its 28 pt.
  const float c = bar.min.y + 14;
  const Rect icon_sq = Rect::from_min_size(Pos2{bar.min.x + ICON_X, c - 6.5f}, Vec2{12, 12});
  // A live toast replaces the time-left text for as long as it lasts.
  if (draw_toast(ui, in, bar, c, icon_sq)) return bar;
  if (text) {
    const Color32 col = text->overdue ? in.pal.alert : in.pal.icon;
    icons::clock(p, icon_sq, col);
    auto g = p.layout(LayoutJob{text->text, body_font(), col});
    p.galley(Pos2{bar.min.x + TEXT_X, c - g->size.y / 2}, g, col);
  }
  return bar;
}

}  // namespace bkl_ui::sticker_chrome

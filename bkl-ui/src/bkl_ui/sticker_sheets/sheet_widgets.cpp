/*
 * Implements the sheet widgets. Each one reads colours through slot, fades its hover state with
 * animate_bool over control_fast_secs, paints itself and returns the Response so the caller can
 * act on it. chip_btn takes its place from the layout cursor and sec_title takes a full-width row;
 * icon_btn and text_btn sense and paint only the rectangle they are given.
 */
#include "bkl_ui/sticker_sheets/sheet_widgets.hpp"

#include "bkl_ui/look/icons.hpp"
#include "bkl_ui/look/motion.hpp"

namespace bkl_ui::sticker_sheets {

using namespace bkl_gui;

// Callers pass fixed slot indices, so which colour a widget shows follows the current theme.
Color32 slot(size_t n) { return theme::current().colors[n]; }

// The duration is loaded on every call, so a change applies to the next animation step. For
// example, 150 ms gives 0.15 s.
double control_fast_secs() { return double(motion::CONTROL_FAST_MS.load()) / 1000.0; }

Response chip_btn(Ui& ui, std::string_view text, bool selected) {
  const FontId font = FontId::proportional(13);
  float w = text_width(ui.ctx().fonts(), text, font);
  // The chip is 10 points of padding on each side of the measured text, and 24 points high.
  auto [rect, resp] = ui.allocate_exact_size({w + 20, 24}, Sense::click_only());
  // Keyed by the response id, so each chip keeps its own fade.
  float h = ui.ctx().animate_bool(resp.id, resp.hovered, control_fast_secs());
  Color32 fill, ink;
  if (selected) {
    // Selected chips blend slot 17 toward 18 on hover and draw no outline; unselected chips blend
    // both fill and text, and get the slot 2 outline.
    fill = Color32::lerp(slot(17), slot(18), h);
    ink = slot(14);
  } else {
    fill = Color32::lerp(slot(4), slot(1), h);
    ink = Color32::lerp(slot(6), slot(5), h);
  }
  const Painter& p = ui.painter();
  p.rect_filled(rect, CornerRadius::same(12), fill);
  if (!selected) p.rect_stroke(rect, CornerRadius::same(12), Stroke{1, slot(2)}, StrokeKind::Inside);
  p.text(rect.center(), Align2::center_center(), text, font, ink);
  return resp;
}

Response icon_btn(Ui& ui, const Rect& rect, Id id, Color32 icon_hovered, Color32 icon_rest, Color32 hover_fill) {
  Response resp = ui.interact(rect, id, Sense::click_only());
  float h = ui.ctx().animate_bool(id, resp.hovered, control_fast_secs());
  const Painter& p = ui.painter();
  // The fill is skipped while the fade is near zero; otherwise it is scaled by h so it fades in
  // with the hover.
  if (h > 0.001f) p.rect_filled(rect, CornerRadius::same(6), hover_fill.scaled(h));
  // The icon is inset 4.5 points and its colour moves from rest to hovered as h goes from 0 to 1.
  icons::close(p, rect.shrink(4.5f), Color32::lerp(icon_rest, icon_hovered, h));
  return resp;
}

Response text_btn(Ui& ui, const Rect& rect, Id id, std::string_view text, Color32 text_color, Color32 hover_fill) {
  Response resp = ui.interact(rect, id, Sense::click_only());
  float h = ui.ctx().animate_bool(id, resp.hovered, control_fast_secs());
  const Painter& p = ui.painter();
  if (h > 0.001f) p.rect_filled(rect, CornerRadius::same(6), hover_fill.scaled(h));
  p.text(rect.center(), Align2::center_center(), text, FontId::proportional(12), text_color);
  return resp;
}

void sec_title(Ui& ui, std::string_view text, Color32 text_color, Color32 rule_color) {
  // The row spans the available width; the text and rule keep 14 points from both edges.
  Rect row = ui.allocate_space({ui.available_size().x, 23});
  const Painter& p = ui.painter();
  Rect t = p.text(row.min + Vec2{14, 2}, Align2::left_top(), text, FontId::proportional(12), text_color);
  // The rule sits at the vertical middle of the painted text. For example, text 40 wide starting
  // at x + 14 gives a rule from x + 62 to the right edge − 14.
  float m = row.min.y + 2 + t.height() / 2;
  p.line_segment({row.min.x + 14 + t.width() + 8, m}, {row.max.x - 14, m}, Stroke{1, rule_color});
}

}  // namespace bkl_ui::sticker_sheets

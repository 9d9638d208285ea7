/*
 * Paint helpers for the board window: measuring and left-aligning text, shortening text to a width
 * with a trailing ellipsis, and a minimal text field that appends typed text and drops whole UTF-8
 * characters on Backspace. Both trimming paths step back by last_scalar_len, so a multi-byte
 * character is never split.
 */
#include "bkl_ui/board/board_paint.hpp"

#include <algorithm>

#include "bkl_gui/context.hpp"
#include "bkl_gui/ui.hpp"

namespace bkl_ui::board_window {

using namespace bkl_gui;

namespace {

// Byte length of the last UTF-8 scalar value of s (1 for a stray continuation byte run).
size_t last_scalar_len(std::string_view s) {
  // Callers only pass non-empty text, so 0 is never used as a length to cut.
  if (s.empty()) return 0;
  size_t i = s.size() - 1;
  size_t n = 1;
  // Steps back over at most three continuation bytes: for "é" (C3 A9), i moves from A9 to C3 and n
  // becomes 2.
  while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80 && n < 4) {
    --i;
    ++n;
  }
  // Landing on a continuation byte means no lead byte was found within reach (a stray run), so
  // only one byte is dropped.
  return (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80 ? 1 : n;
}

bool is_control_text(std::string_view t) {
  // Any control byte rejects the whole event in the field below; nothing is stripped piecemeal.
  return std::any_of(t.begin(), t.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

}  // namespace

float text_w(const Ui& ui, std::string_view text, const FontId& font) {
  return bkl_gui::text_width(ui.ctx().fonts(), text, font);
}

std::string cut_to_width(std::string_view text, float max_w, const std::function<float(std::string_view)>& width) {
  // Text that fits comes back whole, without an ellipsis.
  if (width(text) <= max_w) return std::string(text);
  std::string rest(text);
  while (!rest.empty()) {
    // One scalar is dropped per try, so "abc" too wide tries "ab…", then "a…"; width is called
    // once per try.
    rest.resize(rest.size() - last_scalar_len(rest));
    std::string tried = rest + std::string(ELLIPSIS);
    if (width(tried) <= max_w) return tried;
  }
  // When no prefix fits with the ellipsis, the bare ellipsis is returned even if it is wider than
  // max_w.
  return std::string(ELLIPSIS);
}

Rect text_left(const Ui& ui, float x, float cy, std::string_view text, const FontId& font, Color32 color) {
  return ui.painter().text({x, cy}, Align2::left_center(), text, font, color);
}

Response board_text_field(Ui& ui, std::string& text, Id id, float width) {
  const Rect avail = ui.available_rect_before_wrap();
  // An unbounded available height falls back to 20, and the height is never below 1.
  const float h = std::max(1.0f, avail.height() < INF ? avail.height() : 20.0f);
  Rect rect = Rect::from_min_size(ui.cursor(), {std::max(0.0f, width), h});
  ui.allocate_space(rect.size());
  Response r = ui.interact(rect, id, Sense::click_only());
  if (r.hovered) ui.set_cursor_icon(CursorIcon::Text);
  // The copy lets r.changed compare the text after this frame's events.
  std::string before = text;
  if (r.has_focus) {
    for (const auto& ev : ui.input().events) {
      if (const auto* t = std::get_if<TextEvent>(&ev)) {
        if (!is_control_text(t->text)) text += t->text;
      } else if (const auto* i = std::get_if<ImeEvent>(&ev)) {
        if (i->kind == ImeKind::Commit && !is_control_text(i->text)) text += i->text;
      } else if (const auto* k = std::get_if<KeyEvent>(&ev)) {
        // The caret is always at the end, so Backspace removes the last scalar only.
        if (k->pressed && k->key == Key::Backspace && !text.empty()) text.resize(text.size() - last_scalar_len(text));
      }
    }
  }
  r.changed = text != before;
  const FontId font = ui.style().font(TextStyle::Button);
  const Color32 color = ui.style().visuals.text_color();
  Painter p = ui.painter().with_clip_rect(rect);
  LayoutJob job{text, font, color};
  auto galley = p.layout(std::move(job));
  // Long text keeps its end (where the caret is) in view.
  float shift = std::min(0.0f, rect.width() - 2.0f - galley->size.x);
  Pos2 at{rect.min.x + shift, rect.min.y + 4};
  p.galley(at, galley, color);
  if (r.has_focus) {
    float x = at.x + galley->size.x + 0.5f;
    // A zero row height falls back to 1.2 times the font size.
    float rh = galley->metrics.row_height > 0 ? galley->metrics.row_height : font.size * 1.2f;
    p.line_segment({x, at.y}, {x, at.y + rh}, Stroke{1.5f, color});
    ui.ctx().set_ime_rect(Rect::from_min_size({x, at.y}, {1, rh}));
  }
  if (r.changed) ui.ctx().request_repaint();
  return r;
}

}  // namespace bkl_ui::board_window

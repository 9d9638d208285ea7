/*
 * Places and paints the text caret and the IME preedit underlines for a laid-out Galley. `row_col`
 * maps a character cursor to a row and column, and `cursor_rect` turns that into a caret
 * rectangle. `paint_text_cursor` draws the caret with blinking and returns how long until it next
 * toggles; the preedit painter combines both steps. A process-wide offset set through
 * `set_empty_row_caret_ink_comp` moves the caret up on rows without glyphs.
 */
#include "bkl_gui_text_field/caret.hpp"

#include <algorithm>
#include <cmath>

namespace bkl_gui::text_field {
namespace {

// Main thread only, like every window pass that sets it.
int32_t g_empty_row_caret_ink_comp = 0;

// A row holding only a line feed counts as having no glyphs.
bool row_has_glyphs(const Row& row) {
  return std::any_of(row.glyphs.begin(), row.glyphs.end(), [](const Glyph& g) { return g.ch != U'\n'; });
}

// The right edge of the last glyph that is not a line feed, or 0 when there is none; it relies on
// glyphs being stored left to right.
float row_width(const Row& row) {
  float w = 0;
  for (const Glyph& g : row.glyphs) {
    if (g.ch != U'\n') w = g.x + g.width;
  }
  return w;
}

// The x of the caret before column c of a row: the glyph's left edge, or the row's width past
// its last glyph.
float column_x(const Row& row, size_t c) {
  if (c < row.glyphs.size() && row.glyphs[c].ch != U'\n') return row.glyphs[c].x;
  return row_width(row);
}

// True only for a real glyph, so a column on a line feed or past the row end is false.
bool column_has_glyph(const Row& row, size_t c) { return c < row.glyphs.size() && row.glyphs[c].ch != U'\n'; }

}  // namespace

int32_t empty_row_caret_ink_comp() { return g_empty_row_caret_ink_comp; }

// Negative values are stored as 0, so -3 gives 0.
void set_empty_row_caret_ink_comp(int32_t px) { g_empty_row_caret_ink_comp = std::max<int32_t>(0, px); }

// An empty galley gives the default RowCol. Otherwise the first row whose end is past the index
// wins, and the last row takes any index left over, clamped to its end. With rows [0,8) and
// [8,11), index 8 lands on row 0, column 8 when row 0 has no line feed and the next row is not
// preferred, and on row 1, column 0 otherwise.
RowCol row_col(const Galley& galley, CCursor c) {
  if (galley.rows.empty()) return {};
  for (size_t i = 0; i < galley.rows.size(); ++i) {
    const Row& r = galley.rows[i];
    bool last = i + 1 == galley.rows.size();
    if (c.index < r.char_end || last) return {i, std::clamp(c.index, r.char_begin, r.char_end) - r.char_begin};
    // The end of a wrapped row is also the start of the next one.
    if (c.index == r.char_end && !r.ends_with_newline && !c.prefer_next_row) return {i, c.index - r.char_begin};
  }
  return {};
}

Rect cursor_rect(const Galley& galley, CCursor c, float row_height) {
  float x = 0;
  float top = 0;
  float bottom = row_height;
  if (!galley.rows.empty()) {
    RowCol rc = row_col(galley, c);
    const Row& row = galley.rows[rc.row];
    x = column_x(row, rc.column);
    top = row.rect.top();
    // The caret is at least one row height tall, even on a shorter row.
    bottom = std::max(row.rect.bottom(), top + row_height);
    if (row_has_glyphs(row)) {
      // Span the ink of the row's glyphs unless that pokes out of the row.
      const float a = galley.metrics.ascent;
      const float y_b = galley.metrics.ascent;
      float ink_top = top + y_b - 0.83f * a;
      float ink_bottom = top + y_b + 0.10f * a;
      // The ink span is used only if it stays within 1 point of the row on both ends; otherwise
      // the full row height is kept.
      if (!(ink_bottom > bottom + 1 || ink_top < top - 1)) {
        top = ink_top;
        bottom = ink_bottom;
      }
    } else {
      // Rows with no glyphs get a caret 64% of the row height, centred and lifted by the offset; a
      // 12.5-high row at top 0 with offset 0 gives 2.25 to 10.25.
      float half = (bottom - top) * 0.64f * 0.5f;
      float centre = (top + bottom) * 0.5f - float(empty_row_caret_ink_comp());
      top = centre - half;
      bottom = centre + half;
    }
  } else {
    // With no rows at all, the same centred caret is built from `row_height` at x 0.
    float half = row_height * 0.64f * 0.5f;
    float centre = row_height * 0.5f - float(empty_row_caret_ink_comp());
    top = centre - half;
    bottom = centre + half;
  }
  return Rect::from_min_max({x - 1.5f, top - 1.5f}, {x + 1.5f, bottom + 1.5f});
}

std::optional<double> paint_text_cursor(const Painter& painter, const Rect& caret, double time,
                                        const TextCursorStyle& style) {
  auto draw = [&] {
    float x = caret.center().x;
    painter.line_segment({x, caret.top()}, {x, caret.bottom()}, style.stroke);
  };
  if (!style.blink) {
    draw();
    return std::nullopt;
  }
  double on = std::max(0.0, double(style.on_duration));
  double period = on + std::max(0.0, double(style.off_duration));
  // Zero on and off durations leave a steady caret, and the fmod below never divides by zero.
  if (period <= 0) {
    draw();
    return std::nullopt;
  }
  double phase = std::fmod(std::max(0.0, time), period);
  if (phase < on) {
    draw();
    return on - phase;
  }
  return period - phase;
}

// Draws one segment per row from `from.row` to `to.row`, capped at the last row. The first row
// starts at `from`'s column and later rows at 0. The last row ends at `to`'s glyph, or at the row
// width when that column has no glyph. The line sits at 1.14 × ascent below the row top, or at the
// row bottom on an empty row.
void paint_underlines(const Painter& painter, const Galley& galley, RowCol from, RowCol to, Stroke stroke,
                      Pos2 text_pos) {
  if (galley.rows.empty()) return;
  const float a = galley.metrics.ascent;
  size_t last = std::min(to.row, galley.rows.size() - 1);
  for (size_t i = from.row; i <= last; ++i) {
    const Row& row = galley.rows[i];
    float x0 = i == from.row ? column_x(row, from.column) : 0.0f;
    float x1 = (i == to.row && column_has_glyph(row, to.column)) ? row.glyphs[to.column].x : row_width(row);
    float y = row_has_glyphs(row) ? row.rect.top() + a + 0.14f * a : row.rect.bottom();
    painter.line_segment(text_pos + Vec2{x0, y}, text_pos + Vec2{x1, y}, stroke);
  }
}

// `start` and `end` are character indices of the preedit. The selection is clamped in place to the
// preedit length, so the caller's copy changes: length 5 and selection (3,9) become (3,5). A
// non-empty selection gets the clause stroke and no caret. An empty one draws a caret at its
// position and returns that caret's blink delay.
std::optional<double> paint_ime_preedit_text_visuals(const Painter& painter, const Galley& galley, size_t start,
                                                     size_t end, std::optional<ImeSelection>& ime_selection,
                                                     Pos2 text_pos, float row_height, double time,
                                                     const Visuals& visuals) {
  // An empty or inverted range paints nothing.
  if (end <= start) return std::nullopt;
  auto underline = [&](size_t a, size_t b, Stroke s) {
    paint_underlines(painter, galley, row_col(galley, {a}), row_col(galley, {b}), s, text_pos);
  };
  if (!ime_selection) {
    underline(start, end, visuals.ime_preedit_stroke);
    return std::nullopt;
  }
  size_t len = end - start;
  ime_selection->second = std::min(ime_selection->second, len);
  ime_selection->first = std::min(ime_selection->first, ime_selection->second);
  auto [t0, t1] = *ime_selection;
  if (t0 != t1) {
    if (t0 > 0) underline(start, start + t0, visuals.ime_preedit_stroke);
    underline(start + t0, start + t1, visuals.ime_clause_stroke);
    if (start + t1 != end) underline(start + t1, end, visuals.ime_preedit_stroke);
    return std::nullopt;
  }
  underline(start, end, visuals.ime_preedit_stroke);
  Rect caret = cursor_rect(galley, {start + t1}, row_height).translate(text_pos.to_vec2());
  return paint_text_cursor(painter, caret, time, visuals.text_cursor);
}

}  // namespace bkl_gui::text_field

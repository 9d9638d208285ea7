#pragma once
// How a text field draws its caret and the input method's composition: the caret spans the ink
// of its row (shorter and raised on an empty row), composition is underlined inline with the
// clause being converted stroked more heavily, and the caret blinks.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>

#include "bkl_gui/geometry.hpp"
#include "bkl_gui/painter.hpp"
#include "bkl_gui/style.hpp"
#include "bkl_gui/text.hpp"

namespace bkl_gui::text_field {

// A position between characters, counted in Unicode scalar values. prefer_next_row says which of
// two rows a wrapped position belongs to.
struct CCursor {
  size_t index{0};
  bool prefer_next_row{false};
  bool operator==(const CCursor&) const = default;
};

// How far an empty row's caret sits above the row's centre, in points; it also widens the
// painting clip of every field. Window passes set it every frame before their text fields.
int32_t empty_row_caret_ink_comp();
// Negative values are stored as 0.
void set_empty_row_caret_ink_comp(int32_t px);

// The row of a galley that holds a cursor, and the cursor's column in it.
struct RowCol {
  size_t row{0};
  size_t column{0};
  bool operator==(const RowCol&) const = default;
};
RowCol row_col(const Galley& galley, CCursor c);

// The caret rectangle of cursor c in the galley's coordinates, for a field whose font rows are
// row_height high.
Rect cursor_rect(const Galley& galley, CCursor c, float row_height);

// Paints the caret as a line down the middle of its rectangle. With blinking on, it shows during
// the on phase only; the result is the delay until the current phase ends, when the caller
// should repaint (none while blinking is off).
std::optional<double> paint_text_cursor(const Painter& painter, const Rect& caret, double time,
                                        const TextCursorStyle& style);

// One underline per row of the range from..to (to exclusive), at the rows' baselines, offset by
// the text's position on screen.
void paint_underlines(const Painter& painter, const Galley& galley, RowCol from, RowCol to, Stroke stroke,
                      Pos2 text_pos);

// The input method's selection inside its composition: character offsets from its start.
using ImeSelection = std::pair<size_t, size_t>;

// The composition marks for the composed range [start, end) of the galley's characters. An
// input-method selection reaching past the composition is cut to it (and stored back cut). With
// a clause selected the clause gets the clause stroke and no caret shows; otherwise the caret
// blinks at the input method's cursor. Returns the repaint delay of the blinking caret.
std::optional<double> paint_ime_preedit_text_visuals(const Painter& painter, const Galley& galley, size_t start,
                                                     size_t end, std::optional<ImeSelection>& ime_selection,
                                                     Pos2 text_pos, float row_height, double time,
                                                     const Visuals& visuals);

}  // namespace bkl_gui::text_field

#pragma once
// Small drawing helpers shared by the board window's parts: theme slots by number, colour
// percentages and blends, texts measured and cut to a width, and the single-line text field
// the board's inputs use.
#include <algorithm>
#include <functional>
#include <string>
#include <string_view>

#include "bkl_gui/color.hpp"
#include "bkl_gui/geometry.hpp"
#include "bkl_gui/interaction.hpp"
#include "bkl_gui/text.hpp"
#include "bkl_ui/look/theme.hpp"

namespace bkl_gui {
struct Ui;
}

namespace bkl_ui::board_window {

using bkl_gui::Color32;
using bkl_ui::theme::Theme;

// Colour n (0 to 26) of the theme record.
inline Color32 slot(const Theme& th, int n) { return th.colors[size_t(n)]; }
// All four stored channels times pct/100, cut down, at most 255.
inline Color32 at_pct(Color32 c, float pct) { return c.scaled(pct / 100.0f); }
// Per channel a + t (b - a), rounded.
inline Color32 blend(Color32 a, Color32 b, float t) { return Color32::lerp(a, b, t); }

// A fully rounded shape. Half a point short of half the shorter side: where two corner arcs
// meet in one point the back end's outline draws a stray mark there.
inline bkl_gui::CornerRadius full_round(const bkl_gui::Rect& r) {
  return bkl_gui::CornerRadius::same(std::max(0.0f, std::min(r.width(), r.height()) / 2 - 0.5f));
}

float text_w(const bkl_gui::Ui& ui, std::string_view text, const bkl_gui::FontId& font);

// The text when it is at most max_w wide; otherwise the longest prefix (whole scalar values)
// that fits followed by "…", or "…" alone.
std::string cut_to_width(std::string_view text, float max_w, const std::function<float(std::string_view)>& width);

// Text at (x, cy), its left edge at x and its vertical centre at cy; the rectangle it covers.
bkl_gui::Rect text_left(const bkl_gui::Ui& ui, float x, float cy, std::string_view text, const bkl_gui::FontId& font,
                        Color32 color);

// The board's single-line text field: the toolkit's field without background or outline, in the
// style's button font and text colour, its text 4 points lower. Enter and Escape end its focus;
// what they do to the input is the caller's.
bkl_gui::Response board_text_field(bkl_gui::Ui& ui, std::string& text, bkl_gui::Id id, float width);

}  // namespace bkl_ui::board_window

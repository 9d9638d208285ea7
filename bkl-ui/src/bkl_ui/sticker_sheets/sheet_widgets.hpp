#pragma once
// The small widgets of the sticker sheets: a pill chip with a selected state, the header close
// button, a flat text button and a section title with a hairline. Each paints itself; the caller
// decides what a click does. Hover effects fade over the control-fast duration.
#include <string_view>

#include "bkl_gui/ui.hpp"
#include "bkl_ui/look/theme.hpp"

namespace bkl_ui::sticker_sheets {

using bkl_gui::Color32;
using bkl_gui::Id;
using bkl_gui::Rect;
using bkl_gui::Response;
using bkl_gui::Ui;

// Colour slot n of the current theme.
Color32 slot(size_t n);
// The control-fast duration in seconds.
double control_fast_secs();

// A chip (measured text + 20) x 24 at the layout cursor, in theme colours.
Response chip_btn(Ui& ui, std::string_view text, bool selected);
// The close icon in the rectangle, with a hover fill.
Response icon_btn(Ui& ui, const Rect& rect, Id id, Color32 icon_hovered, Color32 icon_rest, Color32 hover_fill);
// A text centred in the rectangle (not clipped to it), with a hover fill.
Response text_btn(Ui& ui, const Rect& rect, Id id, std::string_view text, Color32 text_color, Color32 hover_fill);
// A 23-point row: the text, then a rule from 8 points after it to 14 points before the right edge.
void sec_title(Ui& ui, std::string_view text, Color32 text_color, Color32 rule_color);

}  // namespace bkl_ui::sticker_sheets

#pragma once
// The small drawing functions the settings window builds its rows with: a section heading, an
// on/off switch, a row label, a secondary text line, a text button in a given rectangle, a
// colour interpolation and the home-folder abbreviation of a path.
#include <string>
#include <string_view>

#include "bkl_gui/ui.hpp"

namespace bkl_ui::settings_window {

using bkl_gui::Color32;

// A title in bold 12 pt with a divider to the right, `gap` below the previous row.
void settings_sec(bkl_gui::Ui& ui, std::string_view title, float gap);
// A 40 x 22 switch at the cursor; true in the frame it was clicked. It never changes the value,
// and it takes the keyboard focus only when clicked.
bool switch_widget(bkl_gui::Ui& ui, bool on, bkl_gui::Id id);
bool switch_widget(bkl_gui::Ui& ui, bool on);
// A 13 pt label at the left of a row, vertically centred in it; the rectangle it covers.
bkl_gui::Rect row_label(bkl_gui::Ui& ui, const bkl_gui::Rect& row, std::string_view text, Color32 color);
// A 12 pt text wrapped at the available width, 19 per row.
void feedback_label(bkl_gui::Ui& ui, std::string_view text, Color32 color);
// A text button filling the rectangle, with an animated hover fill.
bool text_btn_rect(bkl_gui::Ui& ui, std::string_view id, std::string_view label, Color32 text_color,
                   Color32 hover_color, const bkl_gui::Rect& rect);
// Byte-wise interpolation of two stored colours; the result is premultiplied at its alpha.
Color32 lerp_color(Color32 a, Color32 b, float t);
// The hover fill of a text button at hover value t.
Color32 hover_fill(Color32 hover, float t);
// The path with the home folder (HOME, else the user record) written as "~"; a byte-wise prefix.
std::string abbreviate_home(std::string_view path);
std::string abbreviate_home_with(std::string_view path, const char* home);

// Hover value of a control, animated over the fast duration.
float hover_t(bkl_gui::Ui& ui, bkl_gui::Id id, bool hovered);

}  // namespace bkl_ui::settings_window

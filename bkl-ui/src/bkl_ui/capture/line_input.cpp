/*
 * Lays the toolkit's frameless text field over a given rectangle, padding it above and below so
 * its text row sits centred and shifted down by text_dy, and reports the field's response and
 * whether this frame changed the text.
 */
#include "line_input.hpp"

#include <algorithm>

#include "bkl_gui_text_field/text_field.hpp"

namespace bkl_ui::line_input {

using namespace bkl_gui;

LineOutcome show(Ui& ui, const LineInput& in, std::string& text) {
  LineOutcome out;
  float row_h = ui.ctx().fonts().metrics ? ui.ctx().fonts().metrics(in.font).row_height : in.font.size * 1.25f;
  // Top padding, never negative; the rest of the height goes below. For example, height 29, row 20
  // and text_dy 4 give top 8.5 and bottom 0.5.
  float top = std::max(0.0f, (in.rect.height() - row_h) / 2 + in.text_dy);
  text_field::TextFieldOptions o;
  o.hint = in.hint;
  o.desired_width = in.rect.width();
  o.frame = false;
  o.margin = Margin{0, 0, top, in.rect.height() - row_h - top};
  o.font = in.font;
  o.id = in.id;
  o.text_color = in.text_color;
  ui.child(in.rect, Layout::top_down(), [&](Ui& c) {
    c.visuals_mut().weak_text_color = in.hint_color;
    auto r = text_field::show_returning_text(c, text, o);
    out.response = r.response;
    out.changed = r.response.changed;
  });
  return out;
}

}  // namespace bkl_ui::line_input

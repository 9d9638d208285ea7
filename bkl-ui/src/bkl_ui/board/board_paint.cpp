/*
 * Holds the out-of-line drawing helpers the header declares: widths measured with the context's
 * fonts, text cut to a width by dropping whole UTF-8 scalar values from its end, left-aligned
 * text, and the board's frameless single-line field. cut_to_width takes its measuring function as
 * a parameter, so each caller picks the font.
 */
#include "bkl_ui/board/board_paint.hpp"

#include <algorithm>

#include "bkl_gui/context.hpp"
#include "bkl_gui/ui.hpp"
#include "bkl_gui_text_field/text_field.hpp"

namespace bkl_ui::board_window {

using namespace bkl_gui;

namespace {

// Byte length of the last UTF-8 scalar value of s (1 for a stray continuation byte run).
size_t last_scalar_len(std::string_view s) {
  if (s.empty()) return 0;
  size_t i = s.size() - 1;
  size_t n = 1;
  // Steps back over continuation bytes (top bits 10), at most three; for "é" (C3 A9) it stops on
  // C3 with n = 2.
  while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80 && n < 4) {
    --i;
    ++n;
  }
  // Still on a continuation byte (index 0 reached or a run of four), only that one byte is
  // dropped.
  return (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80 ? 1 : n;
}

}  // namespace

float text_w(const Ui& ui, std::string_view text, const FontId& font) {
  return bkl_gui::text_width(ui.ctx().fonts(), text, font);
}

std::string cut_to_width(std::string_view text, float max_w, const std::function<float(std::string_view)>& width) {
  if (width(text) <= max_w) return std::string(text);
  std::string rest(text);
  while (!rest.empty()) {
    // Each pass drops one scalar and measures the prefix with the ellipsis, so it costs one width
    // call per removed character and returns the longest fitting prefix.
    rest.resize(rest.size() - last_scalar_len(rest));
    std::string tried = rest + std::string(ELLIPSIS);
    if (width(tried) <= max_w) return tried;
  }
  // Reached even when the ellipsis alone is wider than max_w.
  return std::string(ELLIPSIS);
}

Rect text_left(const Ui& ui, float x, float cy, std::string_view text, const FontId& font, Color32 color) {
  return ui.painter().text({x, cy}, Align2::left_center(), text, font, color);
}

Response board_text_field(Ui& ui, std::string& text, Id id, float width) {
  bkl_gui::text_field::TextFieldOptions o;
  o.frame = false;
  // The text sits 4 points lower without changing the field's height.
  o.margin = Margin{0, 0, 4, -4};
  o.font = ui.style().font(TextStyle::Button);
  o.text_color = ui.style().visuals.text_color();
  o.id = id;
  o.desired_width = std::max(0.0f, width);
  return bkl_gui::text_field::text_edit_singleline(ui, text, o);
}

}  // namespace bkl_ui::board_window

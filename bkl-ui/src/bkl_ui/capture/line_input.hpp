#pragma once
// A single-line text input of the chrome windows placed in a given rectangle: the toolkit's text
// field without a frame of its own, its text row centred (and moved by text_dy).
#include <string>

#include "bkl_gui/ui.hpp"

namespace bkl_ui::line_input {

struct LineInput {
  bkl_gui::Id id{};
  bkl_gui::Rect rect{};
  bkl_gui::FontId font{};
  bkl_gui::Color32 text_color{};
  bkl_gui::Color32 hint_color{};
  std::string hint{};
  // Where the text's row starts below the rectangle's vertical centre.
  float text_dy{0};
};

struct LineOutcome {
  bkl_gui::Response response{};
  bool changed{false};
};

// Shows the input and applies this frame's typing while it has the keyboard focus; a click on
// it takes the focus.
LineOutcome show(bkl_gui::Ui& ui, const LineInput& in, std::string& text);

}  // namespace bkl_ui::line_input

#pragma once
// A plain single-line text input for the chrome windows: typed text is appended, Backspace
// removes the last character, and the caret sits at the end. It draws no frame of its own.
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

// Applies typed text and Backspace presses of the events to the text; true when it changed.
// Control characters are never inserted and a line feed never enters a single line.
bool apply_typing(const bkl_gui::FrameInput& input, std::string& text);

}  // namespace bkl_ui::line_input

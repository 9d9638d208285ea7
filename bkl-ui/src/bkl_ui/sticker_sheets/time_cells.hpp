#pragma once
// The reminder sheet's time row: hour and minute cells separated by a colon. A cell shows two
// digits, chevrons while the pointer is over it, takes the keyboard focus by a click or Tab,
// steps its value with the arrows (wrapping around) and takes two typed digits.
//
// The focus is the row's own, kept in the toolkit's memory, and the cells read the window's raw
// key and text input; while a text field of the window holds the keyboard focus, digits and
// arrows are left to it.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "bkl_gui/ui.hpp"

namespace bkl_ui::sticker_sheets {

struct TimeFocus {
  bool focused{false};
  uint8_t cell{0};  // 0 the hour cell, 1 the minute cell
  bool operator==(const TimeFocus&) const = default;
};

// Tab: the other cell when one is focused, else the minute cell (the hour cell with Shift).
TimeFocus tab_focus(const TimeFocus& f, bool shift);
// (value + step) wrapped into 0..maximum.
uint32_t step_wrapped(uint32_t value, int step, uint32_t maximum);

// One typed digit: with none pending the value becomes the digit (clamped) and waits for a
// second; with one pending the two form the value (clamped) and the focus moves on.
struct DigitStep {
  uint32_t value{0};
  std::optional<uint32_t> pending{};
  bool move_focus{false};
};
DigitStep type_digit(std::optional<uint32_t> pending, uint32_t digit, uint32_t maximum);
// The digits of the frame's text input: the first character of each text event, when a digit.
std::vector<uint32_t> typed_digits(const std::vector<bkl_gui::InputEvent>& events);

// One cell of the row; sets changed when it stored a different value. keys_taken is shared by
// the row's cells: the first focused cell takes the frame's keys and digits.
void time_cell(bkl_gui::Ui& ui, std::string_view note_id, bkl_gui::Id salt, uint32_t maximum, uint32_t& value,
               bool& changed, TimeFocus& focus, uint8_t index, bool& keys_taken);

// The whole row, editing hour and minute in place; true when either changed.
bool time_row(bkl_gui::Ui& ui, std::string_view note_id, uint32_t& hour, uint32_t& minute);

}  // namespace bkl_ui::sticker_sheets

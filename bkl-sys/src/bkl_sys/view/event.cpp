#include "bkl_sys/view/event.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <utility>

#include "bkl_sys/text/utf16.hpp"

namespace bkl_sys {

Event Event::key_event(EventType type, Point location, uint64_t flags, double timestamp, Window* window,
                       std::string characters, std::string characters_ignoring_modifiers, bool is_repeat,
                       uint16_t key_code) {
  Event e;
  e.type = type;
  e.location_in_window = location;
  e.modifier_flags = flags;
  e.timestamp = timestamp;
  e.window = window;
  e.characters = std::move(characters);
  e.characters_ignoring_modifiers = std::move(characters_ignoring_modifiers);
  e.is_repeat = is_repeat;
  e.key_code = key_code;
  return e;
}

Event Event::mouse_event(EventType type, Point location, uint64_t flags, Window* window, int click_count) {
  Event e;
  e.type = type;
  e.location_in_window = location;
  e.modifier_flags = flags;
  e.window = window;
  e.click_count = click_count;
  return e;
}

Event Event::text_input(Window* window, std::string text, bool from_input_method) {
  Event e;
  e.type = EventType::TextInput;
  e.window = window;
  e.characters = std::move(text);
  e.from_input_method = from_input_method;
  return e;
}

namespace {

// UTF-16 units taken by the first `code_points` code points of the text (all of it when it has
// fewer), decoded as the text view will decode it.
int utf16_units_of_prefix(const std::u16string& s, int code_points) {
  size_t i = 0;
  for (int k = 0; k < code_points && i < s.size(); ++k) i += utf16::code_point_len(s, i);
  return static_cast<int>(i);
}

}  // namespace

Event Event::text_editing(Window* window, std::string preedit, int cursor_code_points, int selection_code_points) {
  Event e;
  e.type = EventType::TextEditing;
  e.window = window;
  const int cursor = std::max(cursor_code_points, 0);
  const int end = cursor + std::max(selection_code_points, 0);
  const std::u16string units = utf16::from_utf8(preedit);
  e.marked_cursor = utf16_units_of_prefix(units, cursor);
  e.marked_selection_length = utf16_units_of_prefix(units, end) - e.marked_cursor;
  e.characters = std::move(preedit);
  return e;
}

uint64_t modifier_flags_from(const LinuxModifiers& m) {
  uint64_t f = 0;
  if (m.shift) f |= MOD_SHIFT;
  if (m.ctrl) f |= MOD_COMMAND;
  if (m.super) f |= MOD_CONTROL;
  if (m.alt) f |= MOD_OPTION;
  if (m.caps_lock) f |= MOD_CAPS_LOCK;
  return f;
}

uint16_t key_code_for_scancode(int scancode) {
  // Letters: HID usages 4 ('a') to 29 ('z').
  static constexpr std::array<uint16_t, 26> LETTERS = {
      keycode::A, keycode::B, keycode::C, keycode::D, keycode::E, keycode::F, keycode::G, keycode::H, keycode::I,
      keycode::J, keycode::K, keycode::L, keycode::M, keycode::N, keycode::O, keycode::P, keycode::Q, keycode::R,
      keycode::S, keycode::T, keycode::U, keycode::V, keycode::W, keycode::X, keycode::Y, keycode::Z};
  // Digits: HID usages 30 ('1') to 39 ('0').
  static constexpr std::array<uint16_t, 10> DIGITS = {18, 19, 20, 21, 23, 22, 26, 28, 25, 29};
  if (scancode >= 4 && scancode <= 29) return LETTERS[static_cast<size_t>(scancode - 4)];
  if (scancode >= 30 && scancode <= 39) return DIGITS[static_cast<size_t>(scancode - 30)];
  switch (scancode) {
    case 40: return keycode::RETURN;
    case 41: return keycode::ESCAPE;
    case 42: return keycode::DELETE;
    case 43: return keycode::TAB;
    case 44: return keycode::SPACE;
    case 45: return 27;  // minus
    case 46: return 24;  // equals
    case 47: return 33;  // left bracket
    case 48: return 30;  // right bracket
    case 49: return 42;  // backslash
    case 51: return 41;  // semicolon
    case 52: return 39;  // apostrophe
    case 53: return 50;  // grave
    case 54: return 43;  // comma
    case 55: return 47;  // period
    case 56: return 44;  // slash
    case 74: return keycode::HOME;
    case 75: return keycode::PAGE_UP;
    case 76: return keycode::FORWARD_DELETE;
    case 77: return keycode::END;
    case 78: return keycode::PAGE_DOWN;
    case 79: return keycode::RIGHT;
    case 80: return keycode::LEFT;
    case 81: return keycode::DOWN;
    case 82: return keycode::UP;
    case 88: return keycode::KEYPAD_ENTER;
    default: return keycode::UNKNOWN;
  }
}

uint64_t implicit_key_flags(uint16_t key_code) {
  switch (key_code) {
    case keycode::LEFT:
    case keycode::RIGHT:
    case keycode::UP:
    case keycode::DOWN:
      return MOD_FUNCTION | MOD_NUMERIC_PAD;
    case keycode::HOME:
    case keycode::END:
    case keycode::PAGE_UP:
    case keycode::PAGE_DOWN:
    case keycode::FORWARD_DELETE:
      return MOD_FUNCTION;
    default:
      return 0;
  }
}

}  // namespace bkl_sys

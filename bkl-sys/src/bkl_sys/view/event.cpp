/*
 * Builds Event records for keys, mice, committed text and input-method compositions. It also maps
 * Linux modifier state and key codes onto the platform's modifier bits. Each factory starts from a
 * default Event and sets only the fields its kind uses. text_editing turns the toolkit's caret and
 * selection, counted in code points, into UTF-16 unit offsets.
 */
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

// The timestamp stays 0, and the key fields keep their defaults (key_code UNKNOWN).
Event Event::mouse_event(EventType type, Point location, uint64_t flags, Window* window, int click_count) {
  Event e;
  e.type = type;
  e.location_in_window = location;
  e.modifier_flags = flags;
  e.window = window;
  e.click_count = click_count;
  return e;
}

// Location and modifier flags keep their defaults.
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
  // Stops at the end of the text, so a count past the end gives the full unit length. For "a😀b", 2
  // code points give 3 units.
  for (int k = 0; k < code_points && i < s.size(); ++k) i += utf16::code_point_len(s, i);
  return static_cast<int>(i);
}

}  // namespace

Event Event::text_editing(Window* window, std::string preedit, int cursor_code_points, int selection_code_points) {
  Event e;
  e.type = EventType::TextEditing;
  e.window = window;
  // Negative counts become 0. The selection's unit length is the difference of the two prefixes:
  // for "😀x", cursor 1 and selection 1 give marked_cursor 2 and length 3 - 2 = 1.
  const int cursor = std::max(cursor_code_points, 0);
  const int end = cursor + std::max(selection_code_points, 0);
  // Decoded before the string is moved into `characters`.
  const std::u16string units = utf16::from_utf8(preedit);
  e.marked_cursor = utf16_units_of_prefix(units, cursor);
  e.marked_selection_length = utf16_units_of_prefix(units, end) - e.marked_cursor;
  e.characters = std::move(preedit);
  return e;
}

uint64_t modifier_flags_from(const LinuxModifiers& m) {
  uint64_t f = 0;
  if (m.shift) f |= MOD_SHIFT;
  // Ctrl sets the Command bit and Super sets Control, so Command-based key equivalents fire with
  // Ctrl.
  if (m.ctrl) f |= MOD_COMMAND;
  if (m.super) f |= MOD_CONTROL;
  if (m.alt) f |= MOD_OPTION;
  if (m.caps_lock) f |= MOD_CAPS_LOCK;
  return f;
}

uint64_t implicit_key_flags(uint16_t key_code) {
  switch (key_code) {
    case keycode::LEFT:
    case keycode::RIGHT:
    case keycode::UP:
    case keycode::DOWN:
      // Arrows get both Function and NumericPad; the keys below get Function only; every other key
      // gets no flags.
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

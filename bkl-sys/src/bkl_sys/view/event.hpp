#pragma once
// Input events as the editor reads them: the platform's modifier bit values and virtual key codes
// (key positions, independent of the keyboard layout), locations in window coordinates with the
// origin at the bottom left.
#include <cstdint>
#include <string>

#include "bkl_sys/text/geometry.hpp"

namespace bkl_sys {

struct Window;

enum class EventType : uint8_t {
  LeftMouseDown,
  LeftMouseUp,
  RightMouseDown,
  RightMouseUp,
  LeftMouseDragged,
  MouseMoved,
  MouseExited,
  KeyDown,
  KeyUp,
  ScrollWheel,
  TextInput,    // committed text from the keyboard or an input method
  TextEditing,  // input-method composition (marked text)
};

// Monitor masks: one bit per event type.
inline constexpr uint64_t event_mask(EventType t) { return uint64_t{1} << static_cast<unsigned>(t); }
inline constexpr uint64_t MASK_ANY = ~uint64_t{0};

// Modifier flags with the platform's bit values.
inline constexpr uint64_t MOD_CAPS_LOCK = 0x10000;
inline constexpr uint64_t MOD_SHIFT = 0x20000;
inline constexpr uint64_t MOD_CONTROL = 0x40000;
inline constexpr uint64_t MOD_OPTION = 0x80000;
inline constexpr uint64_t MOD_COMMAND = 0x100000;
inline constexpr uint64_t MOD_NUMERIC_PAD = 0x200000;
inline constexpr uint64_t MOD_FUNCTION = 0x800000;
inline constexpr uint64_t MOD_DEVICE_INDEPENDENT = 0xFFFF0000;

// Virtual key codes of the keys the editor and the text view handle.
namespace keycode {
inline constexpr uint16_t A = 0, S = 1, D = 2, F = 3, H = 4, G = 5, Z = 6, X = 7, C = 8, V = 9, B = 11, Q = 12, W = 13,
                          E = 14, R = 15, Y = 16, T = 17, O = 31, U = 32, I = 34, P = 35, L = 37, J = 38, K = 40, N = 45,
                          M = 46;
inline constexpr uint16_t RETURN = 36, TAB = 48, SPACE = 49, DELETE = 51, ESCAPE = 53, KEYPAD_ENTER = 76, HOME = 115,
                          PAGE_UP = 116, FORWARD_DELETE = 117, END = 119, PAGE_DOWN = 121, LEFT = 123, RIGHT = 124,
                          DOWN = 125, UP = 126;
inline constexpr uint16_t UNKNOWN = 0xFFFF;
}  // namespace keycode

struct Event {
  EventType type{EventType::KeyDown};
  Window* window{nullptr};
  uint64_t window_number{0};
  Point location_in_window{};
  int click_count{0};
  uint64_t modifier_flags{0};
  uint16_t key_code{keycode::UNKNOWN};
  std::string characters{};
  std::string characters_ignoring_modifiers{};
  bool is_repeat{false};
  double timestamp{0};
  Point scroll_delta{};           // ScrollWheel: points, positive y scrolls towards the top
  int marked_cursor{0};           // TextEditing: caret inside the composition, UTF-16 units
  int marked_selection_length{0};  // TextEditing: UTF-16 units
  bool from_input_method{false};   // TextInput: an input method's commit, not a key's own text

  static Event key_event(EventType type, Point location, uint64_t flags, double timestamp, Window* window,
                         std::string characters, std::string characters_ignoring_modifiers, bool is_repeat,
                         uint16_t key_code);
  static Event mouse_event(EventType type, Point location, uint64_t flags, Window* window, int click_count);
  // Text from the toolkit: typed by a key, or committed by an input method.
  static Event text_input(Window* window, std::string text, bool from_input_method);
  // An input method's composition as the toolkit reports it, with the caret and the selection
  // counted in code points; the text system counts in UTF-16 units, and this is where the one
  // becomes the other.
  static Event text_editing(Window* window, std::string preedit, int cursor_code_points, int selection_code_points);
  bool is_key() const { return type == EventType::KeyDown || type == EventType::KeyUp; }
  bool is_text() const { return type == EventType::TextInput || type == EventType::TextEditing; }
};

// Linux modifier state as the toolkit reports it.
struct LinuxModifiers {
  bool shift{false};
  bool ctrl{false};
  bool alt{false};
  bool super{false};
  bool caps_lock{false};
};

// Ctrl acts as Command, Super as Control, Alt as Option.
uint64_t modifier_flags_from(const LinuxModifiers& m);

// Flags the platform adds by itself for a key: Function (and numeric pad) on arrows and the
// navigation keys.
uint64_t implicit_key_flags(uint16_t key_code);

}  // namespace bkl_sys

#pragma once
// A window's input for one frame: the events in arrival order, plus the pointer state derived
// from them (position, buttons, press origin, click counting, click-versus-drag decision).
#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "bkl_gui/geometry.hpp"
#include "bkl_gui/time.hpp"

namespace bkl_gui {

enum class Key {
  Escape, Tab, Enter, Space, Backspace, Delete, Insert, Home, End, PageUp, PageDown,
  ArrowLeft, ArrowRight, ArrowUp, ArrowDown,
  A, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
  Num0, Num1, Num2, Num3, Num4, Num5, Num6, Num7, Num8, Num9,
  F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
  Comma, Period, Minus, Equals, Slash, Backslash, Semicolon, Quote, Backtick, OpenBracket, CloseBracket,
};

struct Modifiers {
  bool alt{false};
  bool ctrl{false};
  bool shift{false};
  bool super_key{false};  // the key that stands in for the Mac command key in global shortcuts
  // The platform's command modifier for editing shortcuts (Ctrl on Linux).
  constexpr bool command() const { return ctrl; }
  constexpr bool any() const { return alt || ctrl || shift || super_key; }
  bool operator==(const Modifiers&) const = default;
};

enum class PointerButton { Primary, Secondary, Middle };

// Typing carries the number the toolkit gave it as it arrived, counted across all windows, so that
// typing moved between windows keeps the order it was typed in (0: not numbered).
struct TextEvent {
  std::string text{};
  std::uint64_t arrival{0};
};
struct KeyEvent {
  Key key{};
  bool pressed{true};
  bool repeat{false};
  Modifiers modifiers{};
  std::uint64_t arrival{0};
};
struct PointerButtonEvent {
  Pos2 pos{};
  PointerButton button{PointerButton::Primary};
  bool pressed{true};
  Modifiers modifiers{};
  // The display server's time of the event, in milliseconds (0: not known). How long a press was
  // held and how soon it followed the last are the user's, not the frames': a frame held up
  // between a press and its release must not turn a click into a long press.
  std::uint32_t time{0};
  // Where on the screen the server saw it (none: not known). A window dragged by the user moves
  // under the pointer, so only the event itself says where on the screen a button came up.
  std::optional<Pos2> screen{};
};
struct PointerMovedEvent {
  Pos2 pos{};
  std::optional<Pos2> screen{};  // as for a button
};
// The pointer left the window.
struct PointerGoneEvent {};
struct WheelEvent {
  Vec2 delta{};  // points the content moves by: positive y when the wheel turns away from the user
  Modifiers modifiers{};
};
// Input-method composition: Enabled, then Preedit updates, then Commit and/or Disabled.
enum class ImeKind { Enabled, Preedit, Commit, Disabled };
struct ImeEvent {
  ImeKind kind{ImeKind::Preedit};
  std::string text{};
  int cursor{0};     // in characters, within the preedit text
  int selection{0};  // characters selected from the cursor
  std::uint64_t arrival{0};
};
struct WindowFocusedEvent {
  bool focused{true};
};

using InputEvent = std::variant<TextEvent, KeyEvent, PointerButtonEvent, PointerMovedEvent, PointerGoneEvent,
                                WheelEvent, ImeEvent, WindowFocusedEvent>;

// How many of the events waiting for a window go into its next frame: all of them, or those before
// a primary press that follows a primary release. A frame folds its events into one pointer
// state, so a drag let go and a click right after it, read together, would leave the drag no
// release of its own and the click the drag's press; the rest waits for the frame after.
size_t frame_end(const std::vector<InputEvent>& events);

// Movement or hold time past which a press no longer counts as a click.
inline constexpr float MAX_CLICK_DIST = 6.0f;
inline constexpr double MAX_CLICK_DURATION = 0.8;
// Presses closer than this in time (and MAX_CLICK_DIST in space) count up to double and triple.
inline constexpr double MAX_MULTI_CLICK_DELAY = 0.3;

struct PointerState {
  std::optional<Pos2> pos{};
  // Where on the screen the latest pointer event put it; none when that event did not say.
  std::optional<Pos2> screen_pos{};
  Vec2 delta{};
  std::array<bool, 3> down{};
  // Of the latest primary press.
  std::optional<Pos2> press_origin{};
  double press_time{-1e9};
  std::uint32_t press_stamp{0};  // its event's server time (0: not known)
  bool moved_too_much{false};
  // 1, 2 or 3 for a single, double or triple press; kept until the next press.
  int press_count{0};
  Pos2 last_press_pos{};
  double last_press_time{-1e9};
  std::uint32_t last_press_stamp{0};

  // This frame only.
  bool primary_pressed{false};
  bool primary_released{false};
  bool release_was_click{false};
  std::optional<Pos2> release_pos{};
  std::optional<Pos2> release_screen_pos{};  // where on the screen, when the event said

  bool primary_down() const { return down[0]; }
  bool any_down() const { return down[0] || down[1] || down[2]; }
  // The held press has not moved or lasted too long to be a click.
  bool could_be_click(double now) const { return !moved_too_much && now - press_time < MAX_CLICK_DURATION; }

  // Folds one frame's events in, in order; now is the frame's GUI time.
  void begin_frame(const std::vector<InputEvent>& events, double now);
};

struct FrameInput {
  double time{0};  // GUI time, seconds since the toolkit started
  Instant instant{};
  float dt{0};
  std::vector<InputEvent> events{};
  Modifiers modifiers{};
  PointerState pointer{};
  bool focused{false};

  bool key_pressed(Key key) const;
  bool key_pressed(Key key, Modifiers mods) const;
  // Every press of these keys in this frame, auto-repeats included, in arrival order: keys typed
  // faster than frames come in one frame, and each press must count (a menu row or a step per
  // press, not per frame).
  std::vector<KeyEvent> key_presses(std::initializer_list<Key> keys) const;
};

}  // namespace bkl_gui

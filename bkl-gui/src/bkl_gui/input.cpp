/*
 * Turns a window's raw events into per-frame pointer state and key queries. frame_end decides how
 * many queued events one frame may take. PointerState::begin_frame first resets the flags that
 * describe this frame alone, then folds the events in order, keeping press history across frames
 * so that clicks can be counted. FrameInput's key helpers scan the same event list.
 */
#include "bkl_gui/input.hpp"

#include <algorithm>

namespace bkl_gui {
namespace {

// Merges several lambdas into one visitor for std::visit.
template <class... F>
struct Overload : F... {
  using F::operator()...;
};

// Whether the time between two events is within `limit` seconds: by the events' own server times
// where both are known, else by the frames that took them.
bool within(std::uint32_t from_stamp, std::uint32_t to_stamp, double from_frame, double to_frame, double limit) {
  // Unsigned subtraction wraps, so a gap across a rollover of the millisecond counter still comes
  // out right: 4294967290 to 10 is 16 ms.
  if (from_stamp != 0 && to_stamp != 0) return double(std::uint32_t(to_stamp - from_stamp)) < limit * 1000.0;
  // Fallback in seconds, from the GUI times of the frames that took the events.
  return to_frame - from_frame < limit;
}

}  // namespace

// Only a primary press that follows a primary release ends the slice: [press, release, press]
// returns 2, and a press with no earlier release never stops it.
size_t frame_end(const std::vector<InputEvent>& events) {
  bool released = false;
  for (size_t i = 0; i < events.size(); ++i) {
    const auto* b = std::get_if<PointerButtonEvent>(&events[i]);
    if (!b || b->button != PointerButton::Primary) continue;
    if (b->pressed && released) return i;
    if (!b->pressed) released = true;
  }
  return events.size();
}

void PointerState::begin_frame(const std::vector<InputEvent>& events, double now) {
  primary_pressed = false;
  primary_released = false;
  release_was_click = false;
  release_pos.reset();
  release_screen_pos.reset();
  // Position before this frame's events, kept so delta can be computed at the end.
  std::optional<Pos2> start = pos;
  auto move_to = [&](Pos2 p) {
    pos = p;
    // Distance is measured from the press origin, not from the previous position, and only while
    // the primary button is held.
    if (down[0] && press_origin && p.distance(*press_origin) > MAX_CLICK_DIST) moved_too_much = true;
  };
  for (const auto& ev : events) {
    std::visit(Overload{
                   [&](const PointerMovedEvent& e) {
                     move_to(e.pos);
                     screen_pos = e.screen;
                   },
                   [&](const PointerGoneEvent&) { pos.reset(); },
                   [&](const PointerButtonEvent& e) {
                     move_to(e.pos);
                     screen_pos = e.screen;
                     size_t b = size_t(e.button);
                     down[b] = e.pressed;
                     if (e.button != PointerButton::Primary) return;
                     if (e.pressed) {
                       bool near = e.pos.distance(last_press_pos) <= MAX_CLICK_DIST;
                       bool soon = within(last_press_stamp, e.time, last_press_time, now, MAX_MULTI_CLICK_DELAY);
                       // A fourth quick press starts the count again at 1, so counts stay within 1
                       // to 3.
                       press_count = (near && soon && press_count < 3) ? press_count + 1 : 1;
                       last_press_pos = e.pos;
                       last_press_time = now;
                       last_press_stamp = e.time;
                       press_origin = e.pos;
                       press_time = now;
                       press_stamp = e.time;
                       moved_too_much = false;
                       primary_pressed = true;
                     } else {
                       primary_released = true;
                       release_pos = e.pos;
                       release_screen_pos = e.screen;
                       // A click needs a recorded press, no movement past MAX_CLICK_DIST and a
                       // hold shorter than MAX_CLICK_DURATION.
                       release_was_click = press_origin && !moved_too_much &&
                                           within(press_stamp, e.time, press_time, now, MAX_CLICK_DURATION);
                       // A drag in between breaks a run of clicks.
                       if (!release_was_click) press_count = 0;
                     }
                   },
                   [&](const WindowFocusedEvent& e) {
                     // A window that loses focus mid-press never sees the release.
                     if (!e.focused) down = {};
                   },
                   [](const auto&) {},
               },
               ev);
  }
  // Zero when the pointer entered or left this frame, so arriving in a window is not read as
  // movement.
  delta = (pos && start) ? *pos - *start : Vec2{};
}

bool FrameInput::key_pressed(Key key) const {
  for (const auto& ev : events) {
    // Matches whatever modifiers are held.
    if (const auto* k = std::get_if<KeyEvent>(&ev); k && k->pressed && k->key == key) return true;
  }
  return false;
}

bool FrameInput::key_pressed(Key key, Modifiers mods) const {
  for (const auto& ev : events) {
    // Modifiers must match exactly: pressing Ctrl+Shift+A does not satisfy key_pressed(A, ctrl
    // only).
    if (const auto* k = std::get_if<KeyEvent>(&ev); k && k->pressed && k->key == key && k->modifiers == mods) {
      return true;
    }
  }
  return false;
}

std::vector<KeyEvent> FrameInput::key_presses(std::initializer_list<Key> keys) const {
  std::vector<KeyEvent> out;
  for (const auto& ev : events) {
    const auto* k = std::get_if<KeyEvent>(&ev);
    // Releases are skipped; auto-repeat presses count because repeat is not checked.
    if (k && k->pressed && std::find(keys.begin(), keys.end(), k->key) != keys.end()) out.push_back(*k);
  }
  return out;
}

}  // namespace bkl_gui

#pragma once
// What the user types right after making a new sticker is meant for it, whichever of our windows
// the window manager hands the keyboard to meanwhile: one that maps the new window late, or passes
// the keyboard back to an older sticker for a moment before it settles, would otherwise send the
// first letters to a sticker the user is not looking at, or to none that takes them. For a short
// time after the new-note command, the typing that reaches any sticker window waits for the new
// sticker's editor and goes there, in the order typed. A press in a sticker window (the user
// choosing where to type) or another command ends the hold; what was typed before it still goes
// to the new sticker.
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bkl_gui/input.hpp"
#include "bkl_gui/time.hpp"

namespace bkl_ui::sticker_ntv {

// The hold lasts TYPE_AHEAD_HOLD, and past it for as long as the new sticker has not got the
// keyboard, up to TYPE_AHEAD_LIMIT.
inline constexpr std::chrono::milliseconds TYPE_AHEAD_HOLD{2000};
inline constexpr std::chrono::milliseconds TYPE_AHEAD_LIMIT{5000};

struct TypeAhead {
  struct Hold {
    std::string target{};
    // The first frame after the command, on the frames' own clock.
    std::optional<bkl_gui::Instant> since{};
  };
  struct Taken {
    bkl_gui::InputEvent event{};
    std::uint64_t pass{0};
  };
  std::optional<Hold> hold{};
  // Typing taken from the windows, per sticker it is meant for, with the pass that took it.
  std::map<std::string, std::vector<Taken>> waiting{};
  // The toolkit's passes: each reads every window's new input, then paints the windows one by one.
  std::uint64_t pass{0};
};

// A pass of the toolkit begins (its root frame runs before any window's). Typing taken in a pass
// is handed over in a later one, when every window has given up what it read in that pass: the
// window manager may have passed the keyboard between windows within it, and the windows paint in
// an order of their own.
void begin_typing_pass(TypeAhead& t);

// The user made this sticker: typing from now on goes to it (a hold for an older one ends).
void hold_typing_for(TypeAhead& t, std::string id);
void end_typing_hold(TypeAhead& t);

// Whether the hold for this sticker lasts at `now` (on the frames' clock; the first look starts
// its time, as route_typing does), given whether the sticker has the keyboard; a hold past its
// time ends here.
bool holds_typing_for(TypeAhead& t, std::string_view id, bkl_gui::Instant now, bool has_keyboard);

// Whether a sticker window's input must pass through route_typing this frame.
bool routes_typing(const TypeAhead& t);

// One sticker window's events of a frame: the typing among them moves to the held sticker's
// waiting list while the hold lasts (up to TYPE_AHEAD_LIMIT here; holds_typing_for ends it
// sooner); a press of any button ends the hold and stays, with everything after it. Answers what
// the window keeps; whether anything moved is told through `moved`.
std::vector<bkl_gui::InputEvent> route_typing(TypeAhead& t, const std::vector<bkl_gui::InputEvent>& events,
                                              bkl_gui::Instant now, bool* moved = nullptr);

// The typing waiting for this sticker that earlier passes took, in the order it arrived; what this
// pass took stays for the next.
std::vector<bkl_gui::InputEvent> take_waiting(TypeAhead& t, std::string_view id);
// Whether typing earlier passes took waits for this sticker.
bool has_waiting(const TypeAhead& t, std::string_view id);

// The sticker is gone: nothing waits for it and no hold is kept for it.
void forget_typing(TypeAhead& t, std::string_view id);

}  // namespace bkl_ui::sticker_ntv

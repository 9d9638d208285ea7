#pragma once
// The keys held at the server after a click or a key in a window of ours, until the loop has
// decided where they go (see hold_keys in x11_pointer_grab.hpp): its state in one record, and the
// rules that move it, apart from the X connection so that they are tested without a display.
// Not held; held for the event of a server time, until a deadline; extended, by a later click or
// key (which the word for an earlier one then no longer ends) or by the click's own moves; let go
// by the loop's word for the latest event it is held for, or at the deadline.
#include <chrono>
#include <cstdint>
#include <optional>

namespace bkl_gui::native {

struct KeyHold {
  using Clock = std::chrono::steady_clock;
  struct Held {
    std::uint32_t since{0};  // the latest click or key held for, by its server time (0: not known)
    Clock::time_point until{};
  };
  std::optional<Held> held{};
};

// A click or key of server time `time` holds the keys until `until` at the latest. False when they
// are not held yet: the caller grabs the keyboard, then says so with start_hold.
bool extend_hold(KeyHold& h, std::uint32_t time, KeyHold::Clock::time_point until);
void start_hold(KeyHold& h, std::uint32_t time, KeyHold::Clock::time_point until);
// The click goes on (a move, its release): the keys stay held until `until` at the latest.
void keep_hold(KeyHold& h, KeyHold::Clock::time_point until);
// Whether the loop's word for the event of server time `time` (0: whatever is held) lets the keys go.
bool word_lets_go(const KeyHold& h, std::uint32_t time);
// Whether the loop has not said by the deadline.
bool timed_out(const KeyHold& h, KeyHold::Clock::time_point now);

}  // namespace bkl_gui::native

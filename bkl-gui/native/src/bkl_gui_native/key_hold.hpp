#pragma once
// The keys held at the server after a click or a key in a window of ours, until the loop has
// decided where they go (see hold_keys in x11_pointer_grab.hpp): its state in one record, and the
// rules that move it, apart from the X connection so that they are tested without a display.
// Not held; held for the event of a server time in a window, until a deadline; extended, by a
// later click or key or by the click's own moves; let go by the loop's word for the latest event it
// is held for, or at the deadline. The word for an earlier event while a later one still waits lets
// the keys go when that event left the keyboard in the very window the later ones are in: the
// window takes them, and its loop puts those typed after a later click behind that click, in the
// server's order; the hold goes on for the later one. Elsewhere the keys wait for the latest word.
#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace bkl_gui::native {

struct KeyHold {
  using Clock = std::chrono::steady_clock;
  struct Held {
    // The clicks and keys held for whose word has not come, by server time (0: the one that
    // started the hold knew none), oldest first, with their windows. Each also by its count among
    // the events the keys were held for (0: none given): a click made within the millisecond of the
    // release before it has the release's time, and only its count tells a word for that earlier
    // click from its own.
    struct Event {
      std::uint32_t time{0};
      std::uint32_t window{0};
      std::uint64_t count{0};
      bool operator==(const Event&) const = default;
    };
    std::vector<Event> waiting{};
    Clock::time_point until{};
  };
  std::optional<Held> held{};
};

// A click or key of server time `time` in `window` holds the keys until `until` at the latest.
// False when they are not held yet: the caller grabs the keyboard, then says so with start_hold.
// `count`: the event's count (see Held::Event).
bool extend_hold(KeyHold& h, std::uint32_t time, std::uint32_t window, KeyHold::Clock::time_point until,
                 std::uint64_t count = 0);
void start_hold(KeyHold& h, std::uint32_t time, std::uint32_t window, KeyHold::Clock::time_point until,
                std::uint64_t count = 0);
// The click goes on (a move, its release): the keys stay held until `until` at the latest.
void keep_hold(KeyHold& h, KeyHold::Clock::time_point until);

// What the loop's word for the event of server time `time` (0: whatever is held) does.
enum class Word {
  Nothing,  // nothing held; a word for an event older than any held for; or held on for later ones
  LetGo,    // the keys go on and the hold ends
  // The keys typed so far go on; the hold goes on for a later event that still waits for its word.
  LetGoAndHoldOn,
};
// Takes the word: the events it answers no longer wait. `kept_in`: the window the event left the
// keyboard in, with something there that takes keys (0: none of ours). `count`: the count of the
// latest event held for that the loop had handled by the event (0: none known), which answers it
// and those before it by count where they have one, in place of by time. The caller ends the hold
// (LetGo), or lets the keys go and holds them again for what still waits (LetGoAndHoldOn).
Word take_word(KeyHold& h, std::uint32_t time, std::uint32_t kept_in, std::uint64_t count = 0);
// Whether the loop has not said by the deadline.
bool timed_out(const KeyHold& h, KeyHold::Clock::time_point now);

}  // namespace bkl_gui::native

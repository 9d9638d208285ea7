#pragma once
// The X server time of the user's latest action that we know of and the server saw past the
// toolkit (a global hotkey's key press, a press the pointer grabs took), and the one rule that
// orders two server times. Window managers with focus-stealing prevention grant a window the
// keyboard only for a request that carries a user action newer than the user's last input
// elsewhere, so the requests of the windows such an action opens or chose carry this time.
#include <cstdint>

namespace bkl_core_x11 {

// Whether server time `a` is later than `b`. Server times are milliseconds in 32 bits and wrap
// after 49 days: later is a positive difference read as signed.
bool later_time(std::uint32_t a, std::uint32_t b);
// The newer of two server times, where 0 is no time at all; `a` when neither is later.
std::uint32_t newer_time(std::uint32_t a, std::uint32_t b);

// Records the time of such an action; a time older than the one recorded is ignored. Any thread.
void note_user_time(std::uint32_t x_time);
// The time recorded last; 0 when none was. Any thread.
std::uint32_t last_user_time();

}  // namespace bkl_core_x11

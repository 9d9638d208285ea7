#pragma once
// The X server time of the user's last action that asked for one of our windows (a global
// hotkey's key press). Window managers with focus-stealing prevention grant a window the keyboard
// only for a request that carries a user action newer than the user's last input elsewhere, so the
// focus request of the window that action opened carries this time.
#include <cstdint>

namespace bkl_sys::system {

// Records the time of such an action; a time older than the one recorded is ignored (X times
// wrap after 49 days, which a newer time that reads smaller than the old one shows).
void note_user_time(std::uint32_t x_time);
// The time recorded last; 0 when none was.
std::uint32_t last_user_time();

}  // namespace bkl_sys::system

#pragma once
// The keyboard rules both back ends follow with the window manager: whether a window takes the
// keyboard of its own accord, the user time written on a window, and the request that asks the
// window manager to activate one. `display` is an Xlib `Display*`, windows are X ids; nothing
// here flushes the connection, the caller does once its requests are made.
#include <cstdint>
#include <vector>

namespace bkl_core_x11 {

// Whether the window manager may give the window the keyboard: the input hint of its WM hints
// (no hint at all counts as yes).
bool accepts_key(void* display, unsigned long window);
// The input hint and the take-focus protocol together: off, the window manager neither focuses
// the window (when it is mapped, clicked or when another window closes) nor offers it the
// keyboard, the ICCCM "no input" model; on, it does both.
void set_accepts_key(void* display, unsigned long window, bool on);

// The user time written on the window; 0 when none is.
std::uint32_t user_time_of(void* display, unsigned long window);
// Writes the window's user time; 0 on a window not yet shown asks the window manager not to
// focus it when it is mapped.
void set_user_time(void* display, unsigned long window, unsigned long time);
// The newest of `at_least` and the user times written on the windows (0: none known).
std::uint32_t newest_user_time(void* display, const std::vector<unsigned long>& windows, std::uint32_t at_least);

// Gives the window the keyboard (the X input focus, falling back to its parent when it goes),
// the one way either back end sets the focus. Stamped with the server time of the user's action it
// is for (a press, a key, a hotkey), so that the server ignores it when the keyboard has moved
// since, a keyboard the user gave to another program meanwhile staying there; 0, where no action
// of the user asks for it (a window manager's slip put right), stamps it with the server's
// current time.
void set_input_focus(void* display, unsigned long window, unsigned long time);

// Asks the window manager to activate the window, as an application's request (source 1) made
// for the user's action of the given time; `current` is the window of ours that has the keyboard
// now (0: none). Window managers with focus-stealing prevention grant it when that action is newer
// than the user's last input in the focused window.
void request_activation(void* display, unsigned long window, unsigned long time, unsigned long current);

}  // namespace bkl_core_x11

#pragma once
// The keyboard for an SDL window on the window manager's side: whether the window takes it of its
// own accord, a press that chooses the window, the window's user time and the activation request
// (the rules themselves are bkl_core_x11/focus.hpp's, shared with the system interface).
#include <optional>

struct SDL_Window;

namespace bkl_gui::native {

// Whether the window manager may give the window the keyboard of its own accord (see
// bkl_core_x11/focus.hpp).
void set_accepts_key(SDL_Window* w, bool on);

// A press of the primary button in a window: the user chose the window, so it accepts the keyboard
// from now on and takes it (what SDL believes about the focus may be out of date). `press_time` is
// the server's time of the press when it came past SDL (0 when SDL saw it, and knows its time).
void take_key_on_click(SDL_Window* w, unsigned long press_time = 0);

// The window that has the keyboard focus, when it is a window (not none or the pointer's root).
std::optional<unsigned long> x11_input_focus(void* display);

// Raises the window and asks the window manager for it as an application's request of the given
// user time, written as the window's user time too.
void raise_with_time(SDL_Window* w, unsigned long time);

// Sets the user time of a window not yet shown; 0 asks the window manager not to focus it
// when it is mapped.
void set_user_time(SDL_Window* w, unsigned long time);

}  // namespace bkl_gui::native

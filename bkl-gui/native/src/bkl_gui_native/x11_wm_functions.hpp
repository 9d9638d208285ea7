#pragma once
// What the window manager offers the user to do to a window, through the Motif hints' functions
// (_MOTIF_WM_HINTS), which openbox, xfwm4 and the other common window managers read.

struct SDL_Window;

namespace bkl_gui::native {

// The window manager offers no move or resize of its own (its Alt + drag gestures, its frame's
// edges, maximizing) for a window whose place and size the program keeps changing itself;
// minimizing and closing stay, and so do the program's own moves. Written over the hints SDL
// keeps for the decorations, whose state it keeps.
void withhold_user_placing(SDL_Window* w, bool decorated);

}  // namespace bkl_gui::native

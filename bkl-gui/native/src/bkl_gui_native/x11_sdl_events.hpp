#pragma once
// What an X event SDL passes on says: the place of a window (configure and reparent events, by
// the rule in bkl_core_x11/window_place.hpp) and the server's time of an input event.
#include <cstdint>
#include <optional>
#include <utility>

#include "bkl_core_x11/window_place.hpp"
#include "bkl_gui/geometry.hpp"

struct SDL_SysWMmsg;

namespace bkl_gui::native {

// The X window an SDL window-manager message is about, and what it says of that window's place
// (configure and reparent events only).
std::optional<std::pair<unsigned long, bkl_core_x11::PlaceEvent>> place_event(const SDL_SysWMmsg& msg);

// The server's time of a key, button or motion event SDL is about to route.
std::optional<uint32_t> x11_input_time(const SDL_SysWMmsg& msg);

// Where on the screen the pointer was at a button, motion or crossing event (none for others).
std::optional<bkl_gui::Pos2> x11_input_screen(const SDL_SysWMmsg& msg);

// The X window that got (true) or lost (false) the keyboard, as the server said it: none for a
// grab's start or end, which moves no keyboard, and for a change inside the window.
std::optional<std::pair<unsigned long, bool>> focus_change(const SDL_SysWMmsg& msg);

}  // namespace bkl_gui::native

#pragma once
// The few X11 calls SDL does not offer: a 32-bit visual for transparent windows and the EWMH
// skip-taskbar state of a mapped window (the compositor test is bkl_core_x11's, shared with the
// system interface).
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "bkl_core_x11/window_place.hpp"

struct SDL_Window;
struct SDL_SysWMmsg;

namespace bkl_gui::native {

// The display connection SDL uses for this window, or null when it is not an X11 window.
void* x11_display_of(SDL_Window* w);
// Waits until the server has carried out every request made on the display so far.
void sync_display(void* display);
// The X11 id of the window, when it is an X11 window.
std::optional<unsigned long> x11_window_of(SDL_Window* w);
// The X window an SDL window-manager message is about, and what it says of that window's place
// (configure and reparent events only).
std::optional<std::pair<unsigned long, bkl_core_x11::PlaceEvent>> place_event(const SDL_SysWMmsg& msg);
// The server's time of a key, button or motion event SDL is about to route.
std::optional<uint32_t> x11_input_time(const SDL_SysWMmsg& msg);
// A TrueColor visual of depth 32 (with alpha), when the server has one.
std::optional<unsigned long> find_argb_visual(void* display);
// The window that owns the CLIPBOARD selection (0 for none), asked on this connection.
unsigned long x11_clipboard_owner(void* display);
// The name the display was opened with, for a second connection to the same server.
std::string x11_display_name(void* display);
// Adds or removes _NET_WM_STATE_SKIP_TASKBAR (and SKIP_PAGER) on a mapped window.
void set_skip_taskbar(SDL_Window* w, bool skip);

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

// Maps a window without waiting for the window manager to show it (SDL's own show waits for
// each map, about a frame per window). SDL learns the window is shown from the map event its
// loop reads. False when it is not an X11 window: the caller shows it the SDL way.
bool map_without_wait(SDL_Window* w);
// Unmaps a window SDL does not know as shown yet (mapped by map_without_wait, its map event not
// read): SDL's own hide would do nothing for it.
void unmap_not_yet_shown(SDL_Window* w);

}  // namespace bkl_gui::native

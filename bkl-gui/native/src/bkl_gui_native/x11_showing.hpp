#pragma once
// Showing and hiding a window without waiting for the window manager, and keeping it out of the
// taskbar and the pager.
struct SDL_Window;

namespace bkl_gui::native {

// Adds or removes _NET_WM_STATE_SKIP_TASKBAR (and SKIP_PAGER) on a mapped window.
void set_skip_taskbar(SDL_Window* w, bool skip);

// Maps a window without waiting for the window manager to show it (SDL's own show waits for
// each map, about a frame per window). SDL learns the window is shown from the map event its
// loop reads. False when it is not an X11 window: the caller shows it the SDL way.
bool map_without_wait(SDL_Window* w);

// Unmaps a window SDL does not know as shown yet (mapped by map_without_wait, its map event not
// read): SDL's own hide would do nothing for it.
void unmap_not_yet_shown(SDL_Window* w);

}  // namespace bkl_gui::native

#pragma once
// The X display and window under an SDL window, and what the loop asks of that display: its
// name, a 32-bit visual for transparent windows, the clipboard's owner, a round trip.
#include <optional>
#include <string>

struct SDL_Window;

namespace bkl_gui::native {

// The display connection SDL uses for a window and the window's X11 id.
struct X11Handle {
  void* display{nullptr};
  unsigned long window{0};
};
// Both for an X11 window; nothing for a null or another kind of window.
std::optional<X11Handle> x11_handle_of(SDL_Window* w);

// The display connection SDL uses for this window, or null when it is not an X11 window.
void* x11_display_of(SDL_Window* w);

// Waits until the server has carried out every request made on the display so far.
void sync_display(void* display);

// The X11 id of the window, when it is an X11 window.
std::optional<unsigned long> x11_window_of(SDL_Window* w);

// A TrueColor visual of depth 32 (with alpha), when the server has one.
std::optional<unsigned long> find_argb_visual(void* display);

// The window that owns the CLIPBOARD selection (0 for none), asked on this connection.
unsigned long x11_clipboard_owner(void* display);

// The name the display was opened with, for a second connection to the same server.
std::string x11_display_name(void* display);

}  // namespace bkl_gui::native

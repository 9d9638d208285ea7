#pragma once
// The pointer as the X server reports it to one of our windows while a button is held there, and
// the grab that keeps it reporting there: SDL passes on a pointer outside its window only while
// the window has the keyboard, and gives up the press's own grab when the keyboard comes.
#include <optional>

struct SDL_Window;
struct SDL_SysWMmsg;

namespace bkl_gui::native {

struct XPointerEvent {
  enum class Kind { Motion, Release };
  Kind kind{Kind::Motion};
  unsigned long window{0};  // the X window the place is counted from
  int x{0}, y{0};
  // The buttons down just before the event, one bit each from button 1 up.
  unsigned buttons{0};
  unsigned button{0};  // the released button
};

// A motion or button release read from SDL's window-manager message.
std::optional<XPointerEvent> x11_pointer_event(const SDL_SysWMmsg& msg);

// Grabs the pointer for the window for as long as the button is held. When the button is already
// up (its release went to another window while nobody held the pointer), nothing is grabbed and
// the release is handed to SDL as if the window had received it: SDL would otherwise keep the
// button down and make nothing of the next press. False when the pointer is not held.
bool grab_held_pointer(SDL_Window* w, unsigned button);
// Ends the grab taken above.
void ungrab_pointer(SDL_Window* w);
// Hands SDL the release of the button at the place, as though the server had sent it.
void put_back_release(SDL_Window* w, unsigned button, int x, int y);

}  // namespace bkl_gui::native

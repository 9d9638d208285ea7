#pragma once
// What the loop's own display connection hears from the root window. SDL asks the server at its
// start for the raw motion, raw button and raw touch events of every pointer on the root window,
// which it reads only in its relative mouse mode (never used here); the server then sends one for
// each move of the pointer anywhere on the screen, and each wakes the loop. The screen-edge
// sampler listens for raw motion on a connection of its own.

namespace bkl_gui::native {

// Takes the raw pointer events off the root window's selection for this connection, keeping the
// rest of what SDL selected there. A display without XInput 2 is left as it is.
void drop_root_raw_events(void* display);

}  // namespace bkl_gui::native

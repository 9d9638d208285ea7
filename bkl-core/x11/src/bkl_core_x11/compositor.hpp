#pragma once
// Whether a compositing manager runs on a display: the one test for the toolkit's windows (a
// transparent visual) and the system interface's (rounded corners cut by a shape or drawn).

namespace bkl_core_x11 {

// Whether a compositing manager owns the _NET_WM_CM_S<screen> selection of the display's default
// screen. `display` is an Xlib `Display*`; null answers false.
bool compositor_running(void* display);

}  // namespace bkl_core_x11

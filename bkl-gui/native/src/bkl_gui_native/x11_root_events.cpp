#include "x11_root_events.hpp"

// Last: Xlib's macros (Status, Bool) would clash with names in other headers.
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

namespace bkl_gui::native {

void drop_root_raw_events(void* display) {
  auto* d = static_cast<Display*>(display);
  if (!d) return;
  int opcode = 0, event = 0, error = 0;
  if (!XQueryExtension(d, "XInputExtension", &opcode, &event, &error)) return;
  const Window root = DefaultRootWindow(d);
  int count = 0;
  XIEventMask* masks = XIGetSelectedEvents(d, root, &count);
  if (!masks) return;
  const int raw[] = {XI_RawKeyPress,   XI_RawKeyRelease,   XI_RawButtonPress, XI_RawButtonRelease,
                     XI_RawMotion,     XI_RawTouchBegin,   XI_RawTouchUpdate, XI_RawTouchEnd};
  for (int i = 0; i < count; ++i) {
    XIEventMask& m = masks[i];
    for (int type : raw) {
      if (type < m.mask_len * 8) XIClearMask(m.mask, type);
    }
    // An emptied mask removes the selection for that device.
    XISelectEvents(d, root, &m, 1);
  }
  XFree(masks);
  XFlush(d);
}

}  // namespace bkl_gui::native

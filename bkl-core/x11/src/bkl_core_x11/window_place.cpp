#include "bkl_core_x11/window_place.hpp"

namespace bkl_core_x11 {

bool follow(WindowPlace& place, const PlaceEvent& e) {
  if (e.kind == PlaceEvent::Kind::Reparent) {
    // A new parent is the window manager's frame, placed where the window was asked to be (which
    // is the place known here); a move of it comes with the window manager's own event.
    place.framed = !e.to_root;
    place.sure = !place.framed;
    return false;
  }
  // A real event of a framed window counts from the frame's corner; the window manager tells
  // a move of the frame with a synthetic event of its own.
  if (!e.synthetic && place.framed) return false;
  place.sure = true;
  if (place.at == e.at) return false;
  place.at = e.at;
  return true;
}

}  // namespace bkl_core_x11

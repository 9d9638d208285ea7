#pragma once
// Where a native window lies on the screen, followed from its X events in the order they came:
// the one rule for the toolkit's back end and for the system interface's mirror of the windows.
//
// SDL reads a configure event's coordinates against the window's parent as it is when the event
// is read, not as it was when the event was sent. An event sent while the window still hung on
// the root, read after the window manager has put it into its frame, is counted twice: a window
// at 760,420 is read as lying at 1520,840, and a program that takes that for a move sends it
// off the screen. Only coordinates that are the screen's are taken here: those of the window
// manager's own (synthetic) configure events, and those of real ones sent while the window's
// parent was the root.
#include <optional>

namespace bkl_core_x11 {

struct ScreenPoint {
  int x{0};
  int y{0};
  friend bool operator==(const ScreenPoint&, const ScreenPoint&) = default;
};

// What one X event says of a window's place.
struct PlaceEvent {
  enum class Kind { Configure, Reparent };
  Kind kind{Kind::Configure};
  bool synthetic{false};  // Configure: sent by the window manager, in the root's coordinates
  bool to_root{false};    // Reparent: the new parent is the root window
  ScreenPoint at{};       // Configure: the coordinates the event carries
};

struct WindowPlace {
  std::optional<ScreenPoint> at{};  // unknown until the program asks for a place or X tells one
  bool framed{false};               // a window manager's frame holds the window
  // The place was told by X or asked for since the window last went into a frame. A window
  // manager need not tell where it put a new frame (at a first map, say), so until then the
  // place is read from the server by whoever needs it exactly.
  bool sure{true};
};

// Follows one event; true when the known place changed.
bool follow(WindowPlace& place, const PlaceEvent& e);

}  // namespace bkl_core_x11

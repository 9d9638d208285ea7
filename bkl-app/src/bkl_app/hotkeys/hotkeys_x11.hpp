#pragma once
// The global hotkey facility on X11: passive key grabs on the root window, through a connection
// and a thread ("bkl-hotkeys") of their own. ⌘ is Super, ⌥ Alt, ⌃ Ctrl, ⇧ Shift; each combination
// is grabbed also with CapsLock and NumLock on, so those locks never hide a hotkey.
//
// Errors are checked per request: Xlib's error handler is process-wide and would race the GUI
// toolkit's own X calls, which is why this speaks xcb.
#include <cstdint>
#include <map>
#include <optional>
#include <string_view>

#include "bkl_app/hotkeys/hotkeys.hpp"

namespace bkl_app::hotkeys::x11 {

// Held keys: X repeats a held key as release/press pairs with one timestamp (or as bare presses
// when the repeat is detectable). Only the first press of a physical press counts.
struct RepeatFilter {
  struct Key {
    bool down{false};
    std::optional<uint32_t> released_at{};
  };
  std::map<uint8_t, Key> keys{};

  // True for a real press, false for a repeat.
  bool press(uint8_t keycode, uint32_t time);
  void release(uint8_t keycode, uint32_t time);
};

// The keysym of a key code name ("KeyN" → 'n', "Comma" → ','); none for keys not known here.
std::optional<uint32_t> keysym_for(std::string_view key);

// Opens the display of $DISPLAY; the error text when it cannot.
bkl_core::Result<Facility> open();

}  // namespace bkl_app::hotkeys::x11

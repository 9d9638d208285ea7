#pragma once
// Ctrl+Q, the desktop's quit key, in any of our windows: it quits the way the status menu's Exit
// does (the editors flushed, every changed note written, the layout and reminder state saved),
// which matters on desktops without a status area, where no menu offers Exit.
#include "bkl_gui/input.hpp"
#include "bkl_gui/ui.hpp"
#include "bkl_ui/state/ext.hpp"

namespace bkl_app::chrome {

inline bool quit_pressed(const bkl_gui::FrameInput& input) {
  return input.key_pressed(bkl_gui::Key::Q, bkl_gui::Modifiers{.ctrl = true});
}

// Pushes the quit event when this window's input of the frame holds Ctrl+Q.
inline void watch_quit_key(bkl_gui::Ui& ui, const bkl_ui::ext::SharedExtQueue& ext) {
  if (ext && quit_pressed(ui.input())) ext->push(bkl_ui::ext::ExtEvent::Quit{});
}

}  // namespace bkl_app::chrome

#pragma once
// The right-click menu of a sticker's title row, worked as a user works it.
#include "key_holder.hpp"
#include "scenario.hpp"

namespace bkl_scenario {

// The pointer away from the board and the stickers, so that nothing holds the board open.
inline void pointer_aside() { ASSERT_EQ(xdo("mousemove --sync 400 700"), 0); }

// The menu on a right click of the sticker's title row, and the row `ups` from its end (Exit,
// Migrate, Import, Export) chosen with keys typed at once, as a user does: every press moves one
// row, however many come in one frame.
inline void choose_from_menu_end(Brisklet& p, const Win& w, int ups) {
  // Right of the corner where the other program's window may lie above the sticker.
  ASSERT_EQ(xdo(fmt::format("mousemove --sync {} {} click 3", w.x + 200, w.y + 19)), 0);
  ASSERT_TRUE(eventually([&] { return KeyHolder::focused_title() == "bkl-menu"; }, 10s)) << KeyHolder::focused_title();
  ASSERT_EQ(p.ask("wait-frames 3"), "ok");
  std::string keys;
  for (int i = 0; i < ups; ++i) keys += "Up ";
  // The hand goes back to the mouse as soon as Return is typed: the pointer moves on over the
  // menu's first rows, and the row chosen is still the one the keys reached.
  ASSERT_EQ(xdo(fmt::format("key --delay 0 {}Return mousemove --sync {} {}", keys, w.x + 260, w.y + 19 + 60)), 0);
  pointer_aside();
}

}  // namespace bkl_scenario

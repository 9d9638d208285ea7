/*
 * Converts the platform hotspot's cursor point into a float toolkit position, or none when it
 * reports none.
 */
#include "bkl_platform_mac/hotspot.hpp"
#include "bkl_ui/sticker_chrome/sticker_handles.hpp"

namespace bkl_ui::sticker_chrome {

std::optional<bkl_gui::Pos2> screen_cursor_point() {
  auto p = bkl_platform_mac::hotspot::cursor_point();
  if (!p) return std::nullopt;
  return bkl_gui::Pos2{float(p->x), float(p->y)};
}

}  // namespace bkl_ui::sticker_chrome

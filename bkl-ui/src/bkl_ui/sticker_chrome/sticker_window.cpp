/*
 * Turns a sticker's frame into its window's title and native window options, opened at the frame's
 * own position and size.
 */
#include "bkl_ui/sticker_chrome/sticker_window.hpp"

namespace bkl_ui::sticker_window {

std::string id_title(std::string_view id) {
  std::string t(TITLE_PREFIX);
  t += id;
  return t;
}

bkl_gui::ViewportOptions builder(const StickerFrame& frame, bool topmost) {
  bkl_gui::ViewportOptions o;
  o.title = id_title(frame.id);
  o.position = frame.pos;
  o.inner_size = frame.size;
  // The window cannot shrink below MIN_SIZE, 180 by 160.
  o.min_inner_size = MIN_SIZE;
  o.transparent = true;
  o.decorations = false;
  o.taskbar = false;
  o.window_level = topmost ? bkl_gui::WindowLevel::AlwaysOnTop : bkl_gui::WindowLevel::Normal;
  return o;
}

}  // namespace bkl_ui::sticker_window

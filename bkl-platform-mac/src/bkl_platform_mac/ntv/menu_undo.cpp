/*
 * Routes the menu's Undo or Redo to the key window's sticker session: the window title names the
 * session, which is looked up live and armed under its own lock.
 */
#include "bkl_platform_mac/ntv/menu_undo.hpp"

#include <mutex>
#include <string_view>

#include "bkl_platform_mac/ntv/session/editor.hpp"
#include "bkl_platform_mac/ntv/session/live.hpp"
#include "bkl_sys/view/window.hpp"

namespace bkl_platform_mac::ntv {

void menu_undo_redo_dispatch(bkl_sys::Application& app, bool redo) {
  if (!app.is_main_thread()) return;
  bkl_sys::Window* key = app.key_window();
  if (key == nullptr) return;
  constexpr std::string_view PREFIX = "bkl-sticky-";
  const std::string_view title = key->title;
  if (title.size() < PREFIX.size() || title.substr(0, PREFIX.size()) != PREFIX) return;
  // The rest of the title is the lookup key: "bkl-sticky-n1" looks up "n1", and a key with no live
  // session does nothing.
  auto cell = session::live::live_lookup(title.substr(PREFIX.size()));
  if (!cell) return;
  std::lock_guard lock(cell->mu);
  cell->session.undo_dispatch_arm(redo, "ntv-menu");
}

}  // namespace bkl_platform_mac::ntv

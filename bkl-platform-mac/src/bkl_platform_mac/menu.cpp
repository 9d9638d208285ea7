/*
 * Builds the menu bar's five top-level menus from translated titles and wires their items to one
 * shared action object. Items with an action call that object through lambdas holding its shared
 * pointer, while items with a selector carry only the selector string. Both install functions run
 * on the main thread only and hold the bar's mutex while they edit its main menu, so main_menu_of
 * is always called with that lock held. The New Note hook lives in its own mutex-guarded slot,
 * apart from the bar.
 */
#include "bkl_platform_mac/menu.hpp"

#include <mutex>

#include "bkl_platform_mac/ntv/menu_undo.hpp"
#include "bkl_sys/view/menu.hpp"
#include "bkl_sys/view/window.hpp"

namespace bkl_platform_mac::menu {

namespace {

// Set once; the first installation wins.
std::mutex HOOK_MU;
// Empty until set_new_note_hook stores one; read and written only under HOOK_MU.
NewNoteHook NEW_NOTE_HOOK;

std::shared_ptr<MainMenuActions> actions() {
  // A function-local static: created once, thread-safely, and shared by every menu built
  // afterwards, whose lambdas keep it alive.
  static const std::shared_ptr<MainMenuActions> ACTIONS = MainMenuActions::create();
  return ACTIONS;
}

bkl_sys::MenuItem action_item(const std::string& title, std::string key, uint64_t mask, std::function<void()> action) {
  bkl_sys::MenuItem it;
  it.title = title;
  it.key_equivalent = std::move(key);
  it.modifier_mask = mask;
  it.action = std::move(action);
  return it;
}

bkl_sys::MenuItem responder_item(const std::string& title, std::string key, std::string selector) {
  bkl_sys::MenuItem it;
  it.title = title;
  it.key_equivalent = std::move(key);
  it.selector = std::move(selector);
  return it;
}

std::shared_ptr<bkl_sys::Menu> submenu(const std::string& title, std::vector<bkl_sys::MenuItem> items = {}) {
  return std::make_shared<bkl_sys::Menu>(bkl_sys::Menu{title, std::move(items)});
}

std::shared_ptr<bkl_sys::Menu> main_menu_of(bkl_sys::Application& app) {
  auto& bar = app.menu_bar();
  // Creates an empty main menu on first use so the install functions can always append to it.
  if (!bar.main) bar.main = std::make_shared<bkl_sys::Menu>();
  return bar.main;
}

}  // namespace

void set_new_note_hook(NewNoteHook hook) {
  std::lock_guard lock(HOOK_MU);
  // While a hook is stored, a later one is ignored rather than swapped in.
  if (!NEW_NOTE_HOOK) NEW_NOTE_HOOK = std::move(hook);
}

std::shared_ptr<MainMenuActions> MainMenuActions::create() { return std::make_shared<MainMenuActions>(); }

void MainMenuActions::new_note() {
  NewNoteHook hook;
  {
    std::lock_guard lock(HOOK_MU);
    // Copied under the lock and called outside it, so a hook that itself calls set_new_note_hook
    // does not deadlock on the non-recursive mutex.
    hook = NEW_NOTE_HOOK;
  }
  if (hook) hook();
}

void MainMenuActions::menu_undo() { ntv::menu_undo_redo_dispatch(bkl_sys::Application::shared(), false); }
void MainMenuActions::menu_redo() { ntv::menu_undo_redo_dispatch(bkl_sys::Application::shared(), true); }

bkl_sys::MenuItem root_item(const std::string& title, std::shared_ptr<bkl_sys::Menu> sub, int64_t tag) {
  bkl_sys::MenuItem it;
  it.title = title;
  it.modifier_mask = 0;
  it.tag = tag;
  it.submenu = std::move(sub);
  return it;
}

bkl_sys::MenuItem build_edit_section(const MenuTitles& t) {
  auto a = actions();
  auto edit = submenu(t.edit, {action_item(t.undo, "z", bkl_sys::KEY_EQUIVALENT_STANDARD, [a] { a->menu_undo(); }),
                               action_item(t.redo, "Z", 0x120000, [a] { a->menu_redo(); }),
                               responder_item(t.cut, "x", "cut:"), responder_item(t.copy, "c", "copy:"),
                               responder_item(t.paste, "v", "paste:"),
                               responder_item(t.select_all, "a", "selectAll:")});
  return root_item(t.edit, std::move(edit), TAG_EDIT);
}

void install_edit_menu(bkl_sys::Application& app, const MenuTitles& titles) {
  if (!app.is_main_thread()) return;
  auto& bar = app.menu_bar();
  std::lock_guard lock(bar.mu);
  // The flag is checked and set under bar.mu, so two calls append at most one Edit menu.
  if (bar.edit_installed) return;
  bar.edit_installed = true;
  main_menu_of(app)->items.push_back(build_edit_section(titles));
}

void install_main_menus(bkl_sys::Application& app, MenuTitles titles) {
  if (!app.is_main_thread()) return;
  auto& bar = app.menu_bar();
  std::lock_guard lock(bar.mu);
  // A call with the language installed last changes nothing; any other language rebuilds all five
  // menus.
  if (titles.locale == bar.installed_locale) return;
  auto main = main_menu_of(app);
  // Walks backwards so erasing an item does not shift the indices still to visit; every item
  // tagged 1000 to 1004 goes, an Edit menu added by install_edit_menu included.
  for (size_t i = main->items.size(); i-- > 0;) {
    const int64_t tag = main->items[i].tag;
    if (tag >= TAG_EDIT && tag <= TAG_HELP) main->items.erase(main->items.begin() + std::ptrdiff_t(i));
  }
  auto a = actions();
  auto file = submenu(titles.file, {action_item(titles.file_new, "N", 0x1A0000, [a] { a->new_note(); })});
  auto help = submenu(titles.help);
  main->items.push_back(root_item(titles.file, file, TAG_FILE));
  main->items.push_back(build_edit_section(titles));
  main->items.push_back(root_item(titles.view, submenu(titles.view), TAG_VIEW));
  main->items.push_back(root_item(titles.window, submenu(titles.window), TAG_WINDOW));
  main->items.push_back(root_item(titles.help, help, TAG_HELP));
  // The Help submenu is also kept on the bar itself, beside its menu-bar item.
  bar.help = help;
  bar.installed_locale = titles.locale;
}

}  // namespace bkl_platform_mac::menu

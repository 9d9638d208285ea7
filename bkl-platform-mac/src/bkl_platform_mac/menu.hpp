#pragma once
// The application's main menus: File with New Note, Edit with the editing commands, and empty
// View, Window and Help menus, titled in the user's language and rebuilt only when that language
// changes. Their key equivalents are dispatched by the system layer's key handling (Ctrl acts as
// Command): New Note reaches the shell through a hook, Undo and Redo the editor of the key
// sticker window, and Cut, Copy, Paste and Select All the first responder.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace bkl_sys {
class Application;
struct Menu;
struct MenuItem;
}  // namespace bkl_sys

namespace bkl_platform_mac::menu {

// The translated titles, and the language tag they were made for.
struct MenuTitles {
  std::string locale{};
  std::string file{};
  std::string file_new{};
  std::string edit{};
  std::string undo{};
  std::string redo{};
  std::string cut{};
  std::string copy{};
  std::string paste{};
  std::string select_all{};
  std::string view{};
  std::string window{};
  std::string help{};
};

inline constexpr int64_t TAG_EDIT = 1000, TAG_FILE = 1001, TAG_VIEW = 1002, TAG_WINDOW = 1003, TAG_HELP = 1004;

using NewNoteHook = std::function<void()>;

// Stores the hook unless one is stored already (the first installation wins). Any thread.
void set_new_note_hook(NewNoteHook hook);

// The action object behind New Note, Undo and Redo.
struct MainMenuActions {
  static std::shared_ptr<MainMenuActions> create();
  // Calls the stored hook; nothing without one.
  void new_note();
  void menu_undo();
  void menu_redo();
};

// A menu-bar item: the title, no action, no key equivalent, the tag and the submenu.
bkl_sys::MenuItem root_item(const std::string& title, std::shared_ptr<bkl_sys::Menu> submenu, int64_t tag);
// The Edit menu's menu-bar item (tag 1000) with its six items.
bkl_sys::MenuItem build_edit_section(const MenuTitles& titles);
// Once per process, on the main thread: appends the Edit menu to the main menu (made when none).
void install_edit_menu(bkl_sys::Application& app, const MenuTitles& titles);
// On the main thread, when the titles' language differs from the one installed last: replaces
// the five menus (tags 1000 to 1004) with new ones at the end of the main menu.
void install_main_menus(bkl_sys::Application& app, MenuTitles titles);

}  // namespace bkl_platform_mac::menu

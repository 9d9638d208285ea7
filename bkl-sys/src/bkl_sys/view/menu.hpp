#pragma once
// Menus as the system layer keeps them: the application's main menu of menu-bar items with
// submenus, and the dispatch of key equivalents. A key-down that no event monitor took is
// offered to the main menu before its window sees it: an item whose key equivalent matches
// runs its action, or sends its selector to the key window's first responder (the nearest text
// view up the view chain). An item whose selector finds no responder is not enabled, and the
// key goes on to the window.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace bkl_sys {

struct Event;
struct Window;
struct Menu;

inline constexpr uint64_t KEY_EQUIVALENT_STANDARD = 0x100000;  // Command alone

struct MenuItem {
  std::string title{};
  // One character; an upper-case letter also asks for Shift. Empty: none.
  std::string key_equivalent{};
  uint64_t modifier_mask{KEY_EQUIVALENT_STANDARD};
  int64_t tag{0};
  // The target's action; when none, `selector` goes to the first responder.
  std::function<void()> action{};
  std::string selector{};
  std::shared_ptr<Menu> submenu{};
};

struct Menu {
  std::string title{};
  std::vector<MenuItem> items{};
};

// Whether a key-down event is the item's key equivalent (Ctrl counts as Command, see event.hpp).
bool key_equivalent_matches(const MenuItem& item, const Event& e);
// Sends an editing selector ("cut:", "copy:", "paste:", "selectAll:") to the window's first
// responder chain; false when nothing there answers it.
bool send_to_first_responder(Window& w, std::string_view selector);
// Runs the item of the menu tree whose key equivalent the event is; false when none took it.
bool perform_key_equivalent(const Menu& menu, const Event& e);

}  // namespace bkl_sys

/*
 * Matches key-down events against the key equivalents of menu items. The matching item either has
 * its action called, or has its selector offered to the text views along the window's
 * first-responder chain. perform_key_equivalent walks the menu tree depth-first and searches each
 * submenu before the item that holds it.
 */
#include "bkl_sys/view/menu.hpp"

#include <array>
#include <cctype>

#include "bkl_sys/text/text_view.hpp"
#include "bkl_sys/view/event.hpp"
#include "bkl_sys/view/window.hpp"

namespace bkl_sys {

namespace {

// Only these four modifiers are compared; Caps Lock, Function and numeric-pad bits are ignored.
constexpr uint64_t MODS = MOD_COMMAND | MOD_OPTION | MOD_CONTROL | MOD_SHIFT;

uint16_t key_code_for_letter(char c) {
  static constexpr std::array<uint16_t, 26> CODES{
      keycode::A, keycode::B, keycode::C, keycode::D, keycode::E, keycode::F, keycode::G, keycode::H, keycode::I,
      keycode::J, keycode::K, keycode::L, keycode::M, keycode::N, keycode::O, keycode::P, keycode::Q, keycode::R,
      keycode::S, keycode::T, keycode::U, keycode::V, keycode::W, keycode::X, keycode::Y, keycode::Z};
  // Anything other than a lower-case ASCII letter gives UNKNOWN.
  return c >= 'a' && c <= 'z' ? CODES[size_t(c - 'a')] : keycode::UNKNOWN;
}

}  // namespace

bool key_equivalent_matches(const MenuItem& item, const Event& e) {
  if (e.type != EventType::KeyDown || item.key_equivalent.size() != 1) return false;
  const char k = item.key_equivalent[0];
  uint64_t want = item.modifier_mask & MODS;
  if (std::isupper(static_cast<unsigned char>(k))) want |= MOD_SHIFT;
  if ((e.modifier_flags & MODS) != want) return false;
  // Letters are matched by key code, regardless of the characters the key produced. Any other
  // character is matched against characters_ignoring_modifiers.
  const uint16_t code = key_code_for_letter(char(std::tolower(static_cast<unsigned char>(k))));
  if (code != keycode::UNKNOWN) return e.key_code == code;
  return e.characters_ignoring_modifiers == item.key_equivalent;
}

bool send_to_first_responder(Window& w, std::string_view selector) {
  // Walks up through the superviews. Views without a text view are skipped, and the first text
  // view that performs the selector ends the walk.
  for (View* v = w.first_responder; v; v = v->superview) {
    if (v->text_view && v->text_view->perform_action(selector)) return true;
  }
  return false;
}

bool perform_key_equivalent(const Menu& menu, const Event& e) {
  for (const auto& item : menu.items) {
    if (item.submenu && perform_key_equivalent(*item.submenu, e)) return true;
    if (!key_equivalent_matches(item, e)) continue;
    if (item.action) {
      item.action();
      return true;
    }
    // An item whose selector nobody takes does not end the search, so later items are still tried.
    if (!item.selector.empty() && e.window && send_to_first_responder(*e.window, item.selector)) return true;
  }
  return false;
}

}  // namespace bkl_sys

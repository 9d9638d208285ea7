/*
 * Maps SDL key codes, modifier bits and mouse buttons to the toolkit's input values, and the
 * toolkit's cursor icons to SDL system cursors; each function is a stateless lookup.
 */
#include "sdl_input.hpp"

namespace bkl_gui::native {

std::optional<Key> map_key(SDL_Keycode k) {
  // Ranges map by offset, which needs the toolkit's A..Z, Num0..Num9 and F1..F12 keys to run
  // consecutively: SDLK_c is SDLK_a + 2, so it gives Key::A + 2.
  if (k >= SDLK_a && k <= SDLK_z) return Key(int(Key::A) + (k - SDLK_a));
  if (k >= SDLK_0 && k <= SDLK_9) return Key(int(Key::Num0) + (k - SDLK_0));
  if (k >= SDLK_F1 && k <= SDLK_F12) return Key(int(Key::F1) + (k - SDLK_F1));
  switch (k) {
    case SDLK_ESCAPE: return Key::Escape;
    case SDLK_TAB: return Key::Tab;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return Key::Enter;
    case SDLK_SPACE: return Key::Space;
    case SDLK_BACKSPACE: return Key::Backspace;
    case SDLK_DELETE: return Key::Delete;
    case SDLK_INSERT: return Key::Insert;
    case SDLK_HOME: return Key::Home;
    case SDLK_END: return Key::End;
    case SDLK_PAGEUP: return Key::PageUp;
    case SDLK_PAGEDOWN: return Key::PageDown;
    case SDLK_LEFT: return Key::ArrowLeft;
    case SDLK_RIGHT: return Key::ArrowRight;
    case SDLK_UP: return Key::ArrowUp;
    case SDLK_DOWN: return Key::ArrowDown;
    case SDLK_COMMA: return Key::Comma;
    case SDLK_PERIOD: return Key::Period;
    case SDLK_MINUS: return Key::Minus;
    case SDLK_EQUALS: return Key::Equals;
    case SDLK_SLASH: return Key::Slash;
    case SDLK_BACKSLASH: return Key::Backslash;
    case SDLK_SEMICOLON: return Key::Semicolon;
    case SDLK_QUOTE: return Key::Quote;
    case SDLK_BACKQUOTE: return Key::Backtick;
    case SDLK_LEFTBRACKET: return Key::OpenBracket;
    case SDLK_RIGHTBRACKET: return Key::CloseBracket;
    // Any other key, keypad digits and F13 upwards among them, gives no key.
    default: return std::nullopt;
  }
}

Modifiers map_modifiers(Uint16 mod) {
  // Each flag holds when the key on either side is down, because KMOD_ALT and the others cover
  // both left and right.
  return Modifiers{(mod & KMOD_ALT) != 0, (mod & KMOD_CTRL) != 0, (mod & KMOD_SHIFT) != 0, (mod & KMOD_GUI) != 0};
}

std::optional<PointerButton> map_button(Uint8 b) {
  switch (b) {
    case SDL_BUTTON_LEFT: return PointerButton::Primary;
    case SDL_BUTTON_RIGHT: return PointerButton::Secondary;
    case SDL_BUTTON_MIDDLE: return PointerButton::Middle;
    default: return std::nullopt;
  }
}

SDL_SystemCursor map_cursor(CursorIcon c) {
  switch (c) {
    case CursorIcon::PointingHand: return SDL_SYSTEM_CURSOR_HAND;
    case CursorIcon::Text: return SDL_SYSTEM_CURSOR_IBEAM;
    case CursorIcon::ResizeNwSe: return SDL_SYSTEM_CURSOR_SIZENWSE;
    case CursorIcon::ResizeHorizontal: return SDL_SYSTEM_CURSOR_SIZEWE;
    case CursorIcon::ResizeVertical: return SDL_SYSTEM_CURSOR_SIZENS;
    // SDL has no grab hand among its system cursors, so these three share the four-way arrow.
    case CursorIcon::Grab:
    case CursorIcon::Grabbing:
    case CursorIcon::Move: return SDL_SYSTEM_CURSOR_SIZEALL;
    case CursorIcon::Default: break;
  }
  return SDL_SYSTEM_CURSOR_ARROW;
}

}  // namespace bkl_gui::native

#pragma once
// SDL keyboard and pointer values mapped to the toolkit's.
#include <SDL.h>

#include <optional>

#include "bkl_gui/input.hpp"
#include "bkl_gui/interaction.hpp"

namespace bkl_gui::native {

std::optional<Key> map_key(SDL_Keycode k);
Modifiers map_modifiers(Uint16 mod);
std::optional<PointerButton> map_button(Uint8 b);
SDL_SystemCursor map_cursor(CursorIcon c);

}  // namespace bkl_gui::native

#pragma once
// What the open board's draw depends on while it lies still, as one number. The repaint ticker
// repaints a window with a key only when the key changed, and while every window has one the
// loop sleeps: an open board that nothing changes costs no more than the folded strip. What
// changes the board from outside (a note, a list, a reload, the language or theme, a banner)
// changes its key; the clock's changes (its date, the due texts, a row falling due) the board's
// own pass asks a frame for. What moves on it by itself and is not timed by a request of its
// own (the pointer over it, a toast, an armed delete, a text field taking keys) leaves it
// without a key, and it is repainted at every tick.
#include <cstdint>
#include <optional>

#include "bkl_app/app.hpp"

namespace bkl_app::board_key {

// The open board's key at `now` (the shell's clock); none while something on it moves. Main
// thread.
std::optional<uint64_t> key_of_open(app::App& app, Instant now);

}  // namespace bkl_app::board_key

#pragma once
// Every open window is repainted at least every 250 ms, touched or not: what changes without
// touching it (a due time that becomes "in 5 min", a sticker's fade) shows at the next tick. A
// window that tells what its draw depends on (a draw key) is repainted by the tick only when that
// changed, so idle stickers cost next to nothing, and while every window has a key no tick is
// asked for at all: the loop sleeps. A change of theme or language repaints every window at once.
#include <chrono>
#include <cstdint>
#include <optional>
#include <unordered_map>

#include "bkl_gui/context.hpp"

namespace bkl_app::repaint_ticker {

inline constexpr std::chrono::milliseconds PERIOD{250};

// A window's draw key: none while something in it moves on its own (it is repainted every tick).
using DrawKeys = std::unordered_map<bkl_gui::ViewportId, std::optional<uint64_t>>;

struct Ticker {
  std::optional<bkl_gui::Instant> last{};
  std::optional<uint64_t> look{};
  // The draw key each keyed window had at the tick that last asked it to repaint.
  std::unordered_map<bkl_gui::ViewportId, uint64_t> asked{};
};

// Called once per root frame on the main thread. `look` stands for the theme and language: when
// it changed since the last call, every window the context knows is asked for a repaint at once.
// When PERIOD has passed since the last tick (or on the first call), every window is asked,
// except keyed windows whose key is the one they were last asked with. The root window is never
// asked here: it is the frame that calls, and its next one is due at `next_tick`.
void tick(Ticker& ticker, bkl_gui::GuiContext& ctx, uint64_t look = 0, const DrawKeys& keys = {});
// When the next tick is due: a period after the last one while a window (the root frame aside)
// has no draw key, as something in it moves on its own; none while every window waits for a
// change of its key.
std::optional<bkl_gui::Instant> next_tick(const Ticker& ticker, const bkl_gui::GuiContext& ctx, const DrawKeys& keys);

}  // namespace bkl_app::repaint_ticker

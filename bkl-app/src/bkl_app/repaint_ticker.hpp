#pragma once
// Every open window is repainted at least every 250 ms, touched or not. A window paints only
// when asked; what changes without touching it (the language or theme chosen in another window,
// a due time that becomes "in 5 min", a sticker's fade) shows at the next tick.
#include <chrono>
#include <optional>

#include "bkl_gui/context.hpp"

namespace bkl_app::repaint_ticker {

inline constexpr std::chrono::milliseconds PERIOD{250};

struct Ticker {
  std::optional<bkl_gui::Instant> last{};
};

// Called once per root frame on the main thread: when PERIOD has passed since the last tick (or
// on the first call), asks for a repaint of every window the context knows.
void tick(Ticker& ticker, bkl_gui::GuiContext& ctx);

}  // namespace bkl_app::repaint_ticker

#include "bkl_app/repaint_ticker.hpp"

namespace bkl_app::repaint_ticker {

void tick(Ticker& ticker, bkl_gui::GuiContext& ctx) {
  const bkl_gui::Instant now = ctx.clock_now();
  if (ticker.last && now - *ticker.last < PERIOD) return;
  ticker.last = now;
  for (auto vp : ctx.known_viewports()) ctx.request_repaint_of(vp);
}

}  // namespace bkl_app::repaint_ticker

#include "bkl_app/repaint_ticker.hpp"

#include <algorithm>

namespace bkl_app::repaint_ticker {

void tick(Ticker& ticker, bkl_gui::GuiContext& ctx, uint64_t look, const DrawKeys& keys) {
  const bkl_gui::Instant now = ctx.clock_now();
  const bool look_changed = ticker.look && *ticker.look != look;
  ticker.look = look;
  // The root frame is the one running this tick: asked again now, it would run a second time
  // at once, for nothing. Its next frame is asked for by the caller (`next_tick`).
  const auto root = bkl_gui::GuiContext::root();
  if (look_changed) {
    for (auto vp : ctx.known_viewports()) {
      if (vp != root) ctx.request_repaint_of(vp);
    }
    // Keyed windows carry the look in their keys: they were just asked with their new ones.
    ticker.asked.clear();
    for (const auto& [vp, key] : keys) {
      if (key) ticker.asked[vp] = *key;
    }
  }
  if (ticker.last && now - *ticker.last < PERIOD) return;
  ticker.last = now;
  const auto known = ctx.known_viewports();
  std::erase_if(ticker.asked,
                [&](const auto& kv) { return std::find(known.begin(), known.end(), kv.first) == known.end(); });
  for (auto vp : known) {
    if (vp == root) continue;
    auto it = keys.find(vp);
    if (it != keys.end() && it->second) {
      auto [at, fresh] = ticker.asked.try_emplace(vp, *it->second);
      if (!fresh && at->second == *it->second) continue;
      at->second = *it->second;
    } else {
      ticker.asked.erase(vp);
    }
    ctx.request_repaint_of(vp);
  }
}

std::optional<bkl_gui::Instant> next_tick(const Ticker& ticker, const bkl_gui::GuiContext& ctx, const DrawKeys& keys) {
  for (auto vp : ctx.known_viewports()) {
    if (vp == bkl_gui::GuiContext::root()) continue;
    auto it = keys.find(vp);
    if (it == keys.end() || !it->second) return ticker.last ? *ticker.last + PERIOD : ctx.clock_now();
  }
  return std::nullopt;
}

}  // namespace bkl_app::repaint_ticker

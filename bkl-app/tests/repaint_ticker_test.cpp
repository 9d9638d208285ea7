// The repaint ticker: every known window is asked for a repaint once per period, not per frame.
#include <gtest/gtest.h>

#include <algorithm>

#include "bkl_app/repaint_ticker.hpp"
#include "bkl_gui/harness.hpp"

namespace bkl_app {
namespace {

using bkl_gui::GuiContext;
using bkl_gui::ViewportId;

std::vector<ViewportId> requested(GuiContext& ctx) {
  std::vector<ViewportId> out;
  for (const auto& r : ctx.scheduler()->pending()) out.push_back(r.viewport);
  std::sort(out.begin(), out.end());
  return out;
}

TEST(RepaintTicker, AsksEveryKnownWindowOncePerPeriod) {
  bkl_gui::HeadlessHarness h;
  h.run_root([](bkl_gui::Ui& ui) {
    bkl_gui::ViewportOptions a, b;
    a.title = "bkl-sticky-a";
    b.title = "bkl-settings";
    ui.ctx().show_viewport(a, [](bkl_gui::Ui&) {});
    ui.ctx().show_viewport(b, [](bkl_gui::Ui&) {});
  });
  auto all = h.ctx.known_viewports();
  std::sort(all.begin(), all.end());
  ASSERT_EQ(all.size(), 3u);
  auto clear = [&] { h.ctx.scheduler()->take_due(h.time.now() + std::chrono::hours(1)); };
  clear();

  repaint_ticker::Ticker t;
  repaint_ticker::tick(t, h.ctx);
  EXPECT_EQ(requested(h.ctx), all);
  clear();
  // Frames in between ask for nothing more.
  h.time.advance_ms(249);
  repaint_ticker::tick(t, h.ctx);
  EXPECT_TRUE(requested(h.ctx).empty());
  h.time.advance_ms(1);
  repaint_ticker::tick(t, h.ctx);
  EXPECT_EQ(requested(h.ctx), all);
}

}  // namespace
}  // namespace bkl_app

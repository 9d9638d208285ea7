// The repaint ticker: every known window is asked for a repaint once per period, not per frame;
// the root frame, which runs the tick, is not asked again by it.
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
  ASSERT_EQ(all.size(), 3u);
  // The root frame is the caller: asked again from inside its frame, it would run twice a tick.
  std::erase(all, GuiContext::root());
  std::sort(all.begin(), all.end());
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

// Two stickers with draw keys and a settings window without one.
struct KeyedRig {
  bkl_gui::HeadlessHarness h;
  ViewportId a = bkl_gui::viewport_id_for_title("bkl-sticky-a");
  ViewportId b = bkl_gui::viewport_id_for_title("bkl-sticky-b");
  ViewportId settings = bkl_gui::viewport_id_for_title("bkl-settings");
  repaint_ticker::Ticker t;

  KeyedRig() {
    h.run_root([](bkl_gui::Ui& ui) {
      for (const char* title : {"bkl-sticky-a", "bkl-sticky-b", "bkl-settings"}) {
        bkl_gui::ViewportOptions o;
        o.title = title;
        ui.ctx().show_viewport(o, [](bkl_gui::Ui&) {});
      }
    });
    clear();
  }
  void clear() { h.ctx.scheduler()->take_due(h.time.now() + std::chrono::hours(1)); }
  // The windows one call asked for, after `ms` more milliseconds.
  std::vector<ViewportId> after(int64_t ms, uint64_t look, const repaint_ticker::DrawKeys& keys) {
    h.time.advance_ms(ms);
    repaint_ticker::tick(t, h.ctx, look, keys);
    auto out = requested(h.ctx);
    clear();
    return out;
  }
  std::vector<ViewportId> sorted(std::vector<ViewportId> v) {
    std::sort(v.begin(), v.end());
    return v;
  }
};

TEST(RepaintTicker, AKeyedWindowIsAskedAtATickOnlyWhenItsKeyChangedOrItIsBusy) {
  KeyedRig r;
  EXPECT_EQ(r.after(0, 7, {{r.a, 1}, {r.b, 2}}), r.sorted({r.a, r.b, r.settings})) << "first tick";
  EXPECT_EQ(r.after(250, 7, {{r.a, 1}, {r.b, 2}}), r.sorted({r.settings})) << "nothing changed";
  EXPECT_EQ(r.after(250, 7, {{r.a, 1}, {r.b, 3}}), r.sorted({r.b, r.settings})) << "b's key changed";
  EXPECT_EQ(r.after(250, 7, {{r.a, std::nullopt}, {r.b, 3}}), r.sorted({r.a, r.settings})) << "a busy";
  EXPECT_EQ(r.after(250, 7, {{r.a, std::nullopt}, {r.b, 3}}), r.sorted({r.a, r.settings})) << "a still busy";
  EXPECT_EQ(r.after(250, 7, {{r.a, 1}, {r.b, 3}}), r.sorted({r.a, r.settings})) << "a settled again";
  EXPECT_EQ(r.after(250, 7, {{r.a, 1}, {r.b, 3}}), r.sorted({r.settings}));
}

TEST(RepaintTicker, AThemeOrLanguageChangeAsksEveryWindowAtOnce) {
  KeyedRig r;
  const auto all = r.sorted({r.a, r.b, r.settings});
  ASSERT_EQ(r.after(0, 7, {{r.a, 1}, {r.b, 2}}), all);
  EXPECT_TRUE(r.after(10, 7, {{r.a, 1}, {r.b, 2}}).empty()) << "between ticks";
  // The stickers' keys carry the look: they change with it.
  EXPECT_EQ(r.after(10, 8, {{r.a, 11}, {r.b, 12}}), all) << "a new look, long before the next tick";
  EXPECT_EQ(r.after(230, 8, {{r.a, 11}, {r.b, 12}}), r.sorted({r.settings}))
      << "the next tick does not draw the stickers a second time";
}

}  // namespace
}  // namespace bkl_app

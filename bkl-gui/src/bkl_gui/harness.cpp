/*
 * Builds HarnessFrame reports on top of GuiContext: run and run_root each execute one frame and
 * pass its output to finish, which records the scheduler's pending repaint requests and then
 * clears them. So each returned frame reflects only the requests made since the previous one.
 */
#include "bkl_gui/harness.hpp"

#include <algorithm>

namespace bkl_gui {

std::vector<std::string> HarnessFrame::texts() const {
  std::vector<std::string> v;
  for (const auto& t : shapes_of<TextShape>()) v.push_back(t.galley->shown_text());
  return v;
}

bool HarnessFrame::repaint_requested(ViewportId vp) const {
  return std::any_of(repaints.begin(), repaints.end(), [&](const auto& r) { return r.viewport == vp; });
}

HarnessFrame HeadlessHarness::finish(FrameOutput out) {
  HarnessFrame f;
  f.out = std::move(out);
  Instant now = ctx.now();
  for (const auto& req : ctx.scheduler()->pending()) {
    // Overdue requests are clamped to zero, so a request due 5 ms before now reads as a repaint
    // "now".
    f.repaints.push_back({req.viewport, std::max(Duration::zero(), req.due - now)});
  }
  // Each frame reports the requests made since the previous one.
  ctx.scheduler()->take_due(Instant::max());
  return f;
}

HarnessFrame HeadlessHarness::run(std::string_view title, std::vector<InputEvent> events, const PaintFn& pass,
                                  Vec2 inner_size) {
  ViewportId vp = viewport_id_for_title(title);
  ViewportInfo info = ctx.viewport_info(vp);
  // The viewport's rects are set only when it has none yet, so inner_size only takes effect on the
  // first run for a title.
  if (!info.inner_rect) {
    info.inner_rect = Rect::from_min_size({0, 0}, inner_size);
    info.outer_rect = info.inner_rect;
    ctx.set_viewport_info(vp, info);
  }
  return finish(ctx.run_frame(vp, std::move(events), pass));
}

HarnessFrame HeadlessHarness::run_root(const PaintFn& pass, std::vector<InputEvent> events) {
  return finish(ctx.run_frame(GuiContext::root(), std::move(events), pass));
}

}  // namespace bkl_gui

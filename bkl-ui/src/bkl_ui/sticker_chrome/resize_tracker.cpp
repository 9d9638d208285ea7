/*
 * Decides, one frame at a time, what a sticker reports about its window's size and position.
 * resize_step takes the read-back inner size, the stored size and the burst kept from the last
 * frame. It returns commands, a window resize and the burst to keep. A frame with a changed size
 * starts or extends a burst, and later unchanged frames let burst_mode settle it into one manual
 * height or abort it.
 */
#include "bkl_ui/sticker_chrome/resize_tracker.hpp"

#include <fmt/format.h>

#include <cmath>

namespace bkl_ui::sticker_chrome {

BurstMode burst_mode(const std::optional<OsResizeBurst>& burst, bool os_live_resize, Instant now) {
  if (!burst) return BurstMode::Wait;
  // Age is checked before live resizing, so a live resize held past 2 s aborts. With start 0 and
  // deadline 700 ms: live at 500 ms waits, a frame at 800 ms settles, and a frame at 2.1 s aborts.
  if (now - burst->start > BURST_MAX_AGE) return BurstMode::Abort;
  if (os_live_resize && now < burst->deadline) return BurstMode::Wait;
  return BurstMode::Settle;
}

ResizeOutcome resize_step(const ResizeInput& in) {
  ResizeOutcome out;
  out.burst = in.burst;
  if (!in.inner) return out;
  // The mode comes from the burst as it was on entry, not from one this frame may start.
  const BurstMode mode = burst_mode(in.burst, in.os_live_resize, in.now);
  const float w = in.inner->x;
  const float h = in.inner->y;
  const bool valid = std::isfinite(w) && w <= MAX_READBACK && h <= MAX_READBACK;
  bool dw = false, dh = false;
  // A NaN or over-4096 read-back reports no change and also skips the minimum-size check below.
  if (valid && std::isfinite(h)) {
    dw = std::abs(w - in.stored.x) > LEAST_CHANGE;
    dh = std::abs(h - in.stored.y) > LEAST_CHANGE;
  }
  if (in.own_inflight) {
    out.probe_lines.push_back(fmt::format("[resize-probe] readback skipped grip-inflight id={} inner={}x{} known={}x{}",
                                          in.id, w, h, in.stored.x, in.stored.y));
    return out;
  }
  if (dw || dh) {
    if (!in.burst || !(in.now < in.burst->deadline)) {
      out.burst = OsResizeBurst{in.now, in.now + BURST_WINDOW, h};
      out.probe_lines.push_back(fmt::format("[resize-probe] os burst start id={} inner={}x{} known={}x{}", in.id, w,
                                            h, in.stored.x, in.stored.y));
    } else {
      out.burst->last_os_h = h;
    }
    // Only changed axes take the read-back value: stored 200x300 and inner 200x350.3 give SetSize
    // 200x350.3. Returning here keeps the burst open until an unchanged frame.
    out.cmds.push_back(state::UiCmd::SetSize{in.id, dw ? w : in.stored.x, dh ? h : in.stored.y});
    return out;
  }
  switch (mode) {
    case BurstMode::Settle:
      out.cmds.push_back(state::UiCmd::SetManualH{in.id, in.burst->last_os_h});
      out.probe_lines.push_back(fmt::format("[resize-probe] os settle id={} floor={} last_os_h={} known_h={}", in.id,
                                            in.floor ? fmt::format("{}", *in.floor) : std::string("none"),
                                            in.burst->last_os_h, in.stored.y));
      out.burst.reset();
      break;
    case BurstMode::Abort:
      out.probe_lines.push_back(fmt::format(
          "[resize-probe] os burst abort id={} planned_ms={}", in.id,
          std::chrono::duration_cast<std::chrono::milliseconds>(in.burst->deadline - in.burst->start).count()));
      out.burst.reset();
      break;
    case BurstMode::Wait:
      if (valid && (w < MIN_W - LEAST_CHANGE || h < MIN_H - LEAST_CHANGE)) {
        // The floor raises the height only in this branch: inner 150x100 with floor 220 gives
        // 180x220.
        Vec2 size{std::max(w, MIN_W), std::max(std::max(h, MIN_H), in.floor.value_or(0.0f))};
        out.inner_size_cmd = size;
        out.cmds.push_back(state::UiCmd::SetSize{in.id, size.x, size.y});
      }
      break;
  }
  return out;
}

bool position_reported(std::optional<bkl_gui::Pos2> outer_top_left, bkl_gui::Pos2 stored, bool in_flight) {
  if (!outer_top_left || in_flight) return false;
  const float dx = outer_top_left->x - stored.x;
  const float dy = outer_top_left->y - stored.y;
  // The check uses distance, not each axis: a move of 0.3 by 0.4 is exactly 0.5 and is not
  // reported.
  return std::sqrt(dx * dx + dy * dy) > LEAST_CHANGE;
}

Vec2 grip_drag_size(Vec2 size0, bkl_gui::Pos2 p0, bkl_gui::Pos2 pointer) {
  return Vec2{std::max(size0.x + (pointer.x - p0.x), MIN_W), std::max(size0.y + (pointer.y - p0.y), MIN_H)};
}

float grip_drag_floor(Vec2 size0, bkl_gui::Pos2 p0, bkl_gui::Pos2 pointer) {
  return std::max(pointer.y + size0.y - p0.y, MIN_H);
}

}  // namespace bkl_ui::sticker_chrome

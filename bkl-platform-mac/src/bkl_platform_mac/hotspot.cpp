#include "bkl_platform_mac/hotspot.hpp"
#include "bkl_core/trace.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <system_error>
#include <thread>

namespace bkl_platform_mac::hotspot {

Samples SAMPLES;

namespace {

constexpr auto R = std::memory_order_relaxed;

bool contains(const ScreenGeom& s, double x, double y) {
  return s.frame.x <= x && x <= s.frame.x + s.frame.w && s.frame.y <= y && y <= s.frame.y + s.frame.h;
}

const ScreenGeom* screen_at(const std::vector<ScreenGeom>& screens, double x, double y) {
  for (const auto& s : screens) {
    if (contains(s, x, y)) return &s;
  }
  return nullptr;
}

// Truncation toward zero, saturated to the 32-bit range.
std::int32_t trunc32(double v) {
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return std::int32_t(v);
}

}  // namespace

bool hit_primary_edge(const std::vector<ScreenGeom>& screens, double x, double y) {
  const ScreenGeom* s = screen_at(screens, x, y);
  if (!s || !(*s == screens.front())) return false;
  double h = s->frame.h;
  double top = h - (s->visible.y + s->visible.h);
  double yy = h - y;
  return x >= s->frame.x + s->frame.w - 4 && top <= yy && yy <= top + s->visible.h;
}

std::chrono::milliseconds time_to_reach(const std::vector<ScreenGeom>& screens, double x, double y) {
  using std::chrono::milliseconds;
  if (screens.empty() || !screen_at(screens, x, y)) return milliseconds(0);
  const ScreenGeom& s = screens.front();
  const double right = s.frame.x + s.frame.w;
  const double dx = x < right - 4 ? right - 4 - x : (x > right ? x - right : 0);
  const double dy = y < s.visible.y ? s.visible.y - y : (y > s.visible.y + s.visible.h ? y - s.visible.y - s.visible.h : 0);
  const double ms = std::hypot(dx, dy) / FLICK_SPEED;
  // Near the strip every move is read: the board opens the moment the pointer arrives.
  if (!(ms >= 16)) return milliseconds(0);
  return milliseconds(std::int64_t(std::min(ms, 100.0)));
}

bkl_sys::system::PointerNeed need_at(const std::vector<ScreenGeom>& screens, double x, double y) {
  bkl_sys::system::PointerNeed need{time_to_reach(screens, x, y), std::nullopt};
  // A mouse sent to the strip mostly ends in a push against the side, told at once; one put down
  // on it without a push is read once the moves of REST are over.
  if (need.quiet.count() > 0) {
    const ScreenGeom& s = screens.front();
    need.push_edge = bkl_sys::system::NEdge{s.frame.x + s.frame.w, s.visible.y, s.visible.y + s.visible.h};
    need.rest = REST;
  }
  return need;
}

Sampled sample_and_tell(Sys& sys, Samples& out) {
  auto p = sys.mouse_location();
  auto screens = sys.screens();
  const ScreenGeom* s = screen_at(screens, p.x, p.y);
  if (!s) return {};
  double h = screens.front().frame.h;
  out.cursor_x.store(trunc32(p.x), R);
  out.cursor_y.store(trunc32(h - p.y), R);
  out.cursor_valid.store(true, R);
  const bool hit = hit_primary_edge(screens, p.x, p.y);
  const bool hit_changed = out.hit.exchange(hit, R) != hit;
  double k = s->scale;
  out.monitor_x.store(trunc32(s->frame.x * k), R);
  out.monitor_y.store(trunc32((h - (s->frame.y + s->frame.h)) * k), R);
  out.monitor_w.store(trunc32(s->frame.w * k), R);
  out.monitor_h.store(trunc32(s->frame.h * k), R);
  out.monitor_valid.store(true, R);
  return {need_at(screens, p.x, p.y), hit_changed};
}

bkl_sys::system::PointerNeed sample_and_store(Sys& sys, Samples& out) { return sample_and_tell(sys, out).need; }

void spawn(Sys& sys, std::function<void()> on_hit_change) {
  // A crossing is told against the hit the frame last published, not against this thread's own
  // last reading: a frame that ran for something else may have seen the pointer on the strip (and
  // opened the board) while this thread waited out a rest, and the pointer then leaving before
  // the rest was over changed nothing this thread had read, but everything the board decided from.
  auto sample = [&sys, on_hit_change] {
    const auto s = sample_and_tell(sys);
    if (s.hit_changed && on_hit_change) on_hit_change();
    return s.need;
  };
  // The system reports each move: an idle pointer costs nothing.
  if (sys.watch_pointer(sample)) return;
  try {
    std::thread([sample] {
      for (;;) {
        sample();
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
      }
    }).detach();
  } catch (const std::system_error& e) {
    bkl_core::trace::err("bkl-platform: screen-edge sampler not started: {}\n", e.what());
    std::abort();
  }
}

bool is_hit(const Samples& in) { return in.hit.load(R); }

std::optional<MonitorRect> hit_monitor(const Samples& in) {
  if (!in.hit.load(R) || !in.monitor_valid.load(R)) return std::nullopt;
  return MonitorRect{in.monitor_x.load(R), in.monitor_y.load(R), in.monitor_w.load(R), in.monitor_h.load(R)};
}

std::optional<CursorPoint> cursor_point(const Samples& in) {
  if (!in.cursor_valid.load(R)) return std::nullopt;
  return CursorPoint{in.cursor_x.load(R), in.cursor_y.load(R)};
}

}  // namespace bkl_platform_mac::hotspot

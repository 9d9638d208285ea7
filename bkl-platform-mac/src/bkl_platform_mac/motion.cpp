/*
 * Animates app windows found by title, turning top-left rectangles into native bottom-up frames
 * and stepping them at 60 Hz along an eased curve. Durations come from a fixed table per
 * MotionKind and drop to zero when the system's reduce-motion setting or the BKL_MOTION probe
 * turns motion off. Every by-title function goes through with_window_by_title, which acts only on
 * the main thread, and the animated ones build on run_motion. Slides are also tracked per window
 * in SLIDES, so a newer slide or finish_slide_by_title stops an older one.
 */
#include "bkl_platform_mac/motion.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>

#include "bkl_core/probes.hpp"
#include "bkl_platform_mac/win_identity.hpp"

namespace bkl_platform_mac::motion {

// Set by install and its change callback; false until install runs.
std::atomic<bool> REDUCED{false};
std::atomic<bool> INSTALLED{false};

namespace {

// Milliseconds per MotionKind, indexed by the kind's numeric value.
constexpr std::array<std::uint32_t, 8> TABLE_MS = {220, 150, 300, 120, 220, 220, 350, 450};
constexpr auto TICK = std::chrono::nanoseconds(16'666'667);  // 1/60 s

}  // namespace

namespace motion_frozen {

// Only the exact value "0" freezes motion; no value, or any other text, leaves it running.
bool frozen_from(const std::optional<std::string>& value) { return value && *value == "0"; }

bool frozen() {
  // Read once per process, so later changes to the probe have no effect.
  static const bool FROZEN = [] {
    const auto* probe = bkl_core::probes::lookup("BKL_MOTION");
    return probe && frozen_from(bkl_core::probes::announced_read(*probe));
  }();
  return FROZEN;
}

}  // namespace motion_frozen

bool motion_off() { return REDUCED.load(std::memory_order_relaxed) || motion_frozen::frozen(); }

// Masking to the low three bits keeps the index within the eight entries: a kind of value 9 reads
// entry 1, 150 ms.
std::uint32_t table_ms(MotionKind kind) { return TABLE_MS[std::size_t(kind) & 7]; }

std::chrono::nanoseconds duration_for(MotionKind kind) {
  if (motion_off()) return std::chrono::nanoseconds(0);
  return std::chrono::milliseconds(table_ms(kind));
}

std::uint32_t duration_ms_for(MotionKind kind) { return motion_off() ? 0 : table_ms(kind); }

// Ignores motion_off; run_motion checks that itself before dividing by this.
double duration_ms_f64(MotionKind kind) { return double(table_ms(kind)); }

// Quadratic ease-in-out: t = 0.25 gives 0.125, t = 0.5 gives 0.5, t = 0.75 gives 0.875, t = 1
// gives 1.
double ease(double t) { return t < 0.5 ? 2 * t * t : 1 - (2 - 2 * t) * (2 - 2 * t) / 2; }

NRect lerp(NRect a, NRect b, double k) {
  return {a.x + (b.x - a.x) * k, a.y + (b.y - a.y) * k, a.w + (b.w - a.w) * k, a.h + (b.h - a.h) * k};
}

// Flips y against the screen top: with top 900, y 100 and height 200, the native y is 600.
NRect to_native(TopLeftRect r, double top) { return {r.x, top - r.y - r.height, r.width, r.height}; }

bool with_window_by_title(Sys& sys, std::string_view title, const std::function<bool(WinId, double)>& action) {
  if (!sys.is_main_thread()) return false;
  bool found = false;
  bool result = false;
  for (WinId w : sys.app_windows()) {
    if (sys.title(w) != title) continue;
    win_identity::register_window(sys, w);
    auto screens = sys.screens();
    double top;
    // The first screen's top edge is the flip line; with no screens the window's own top edge is
    // used.
    if (!screens.empty()) {
      top = screens.front().frame.y + screens.front().frame.h;
    } else {
      NRect own = sys.frame(w);
      top = own.y + own.h;
    }
    found = true;
    // Every window with the title is acted on; the result is the last action's, and false when
    // none matched.
    result = action(w, top);
  }
  return found && result;
}

namespace {

// Moves the window through `frame_at(k)` for the eased share k of the kind's duration, one step
// per tick, its alpha from a0 to a1 (untouched when they are equal); with motion off, straight to
// the end. A motion that is no longer `live` stops without a step.
void run_motion(Sys& sys, WinId w, MotionKind kind, std::function<NRect(double)> frame_at, double a0, double a1,
                std::function<bool()> live = [] { return true; }) {
  double d = duration_ms_f64(kind);
  if (motion_off()) {
    sys.set_frame(w, frame_at(1.0));
    if (a0 != a1) sys.set_alpha(w, a1);
    return;
  }
  // Progress is measured from this instant, so a late tick jumps ahead instead of slowing the
  // motion: 110 ms into a 220 ms kind, t and k are both 0.5.
  auto start = sys.steady_now();
  sys.schedule_repeating(TICK, [&sys, w, frame_at = std::move(frame_at), live = std::move(live), a0, a1, d, start] {
    if (!live()) return false;
    auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(sys.steady_now() - start).count();
    double t = std::min(double(elapsed) / d, 1.0);
    double k = ease(t);
    sys.set_frame(w, frame_at(k));
    if (a0 != a1) sys.set_alpha(w, a0 + (a1 - a0) * k);
    // After the step at t = 1, which sets frame_at(1), false ends the repeats.
    return t < 1.0;
  });
}

// The slide each window is on and where it ends (main thread only): a later slide, or the end of
// this one asked for, stops it.
struct Slide {
  std::uint64_t id;
  NRect to;
};
// The newest slide per window; touched only on the main thread through with_window_by_title.
std::map<WinId, Slide> SLIDES;
std::uint64_t LAST_SLIDE = 0;

}  // namespace

void animate_window_props(Sys& sys, WinId w, NRect from, NRect to, MotionKind kind, double a0, double a1) {
  run_motion(sys, w, kind, [from, to](double k) { return lerp(from, to, k); }, a0, a1);
}

NRect slide_step(NRect from, NRect to, double k) {
  // At the end the exact target is returned, whatever the rounding below would give.
  if (k >= 1.0) return to;
  // Native frames grow upwards from their bottom edge: the top edge is the one that slides.
  const double x = from.x + (to.x - from.x) * k;
  // Example: top edge going from 100 to 300 at k = 0.002 gives 100.4, which rounds to 100, so from
  // is returned unchanged.
  const double top = from.y + from.h + (to.y + to.h - from.y - from.h) * k;
  // Until a step moves the window by a whole point, it stays as it was.
  if (std::lround(x) == std::lround(from.x) && std::lround(top) == std::lround(from.y + from.h)) return from;
  // The larger size is held until the last step, so a growing window reaches its full size at once
  // and a shrinking one keeps its size until the end.
  const double h = std::max(from.h, to.h);
  return {x, top - h, std::max(from.w, to.w), h};
}

bool spring_in_by_title(Sys& sys, std::string_view title, TopLeftRect target, MotionKind kind, double dx, double dy) {
  // With motion off the window is not looked up or moved, and true is returned.
  if (motion_off()) return true;
  return with_window_by_title(sys, title, [&](WinId w, double top) {
    NRect end = to_native(target, top);
    NRect shifted = to_native({target.x + dx, target.y + dy, target.width, target.height}, top);
    sys.order_front_regardless(w);
    sys.set_frame(w, shifted);
    // Starts transparent at the offset frame, then fades in while moving to the target.
    sys.set_alpha(w, 0);
    animate_window_props(sys, w, shifted, end, kind, 0, 1);
    return true;
  });
}

bool spring_out_by_title(Sys& sys, std::string_view title, TopLeftRect target, MotionKind kind, double dx, double dy) {
  // With motion off the window is left untouched and false is returned.
  if (motion_off()) return false;
  return with_window_by_title(sys, title, [&](WinId w, double top) {
    NRect end = to_native({target.x + dx, target.y + dy, target.width, target.height}, top);
    animate_window_props(sys, w, sys.frame(w), end, kind, sys.alpha(w), 0);
    return true;
  });
}

bool animate_frame_by_title(Sys& sys, std::string_view title, MotionKind kind, double x, double y, double width,
                            double height) {
  return with_window_by_title(sys, title, [&](WinId w, double top) {
    double a = sys.alpha(w);
    // Equal alphas at both ends, so run_motion never sets the alpha.
    animate_window_props(sys, w, sys.frame(w), to_native({x, y, width, height}, top), kind, a, a);
    return true;
  });
}

bool slide_frame_by_title(Sys& sys, std::string_view title, MotionKind kind, double x, double y, double width,
                          double height) {
  return with_window_by_title(sys, title, [&](WinId w, double top) {
    double a = sys.alpha(w);
    NRect from = sys.frame(w);
    NRect to = to_native({x, y, width, height}, top);
    // Storing a fresh id replaces any earlier slide's entry, so that slide's live check fails at
    // its next tick.
    const std::uint64_t id = ++LAST_SLIDE;
    SLIDES[w] = {id, to};
    auto live = [w, id] {
      auto it = SLIDES.find(w);
      return it != SLIDES.end() && it->second.id == id;
    };
    run_motion(sys, w, kind, [from, to](double k) { return slide_step(from, to, k); }, a, a, live);
    return true;
  });
}

bool finish_slide_by_title(Sys& sys, std::string_view title) {
  return with_window_by_title(sys, title, [&](WinId w, double) {
    auto it = SLIDES.find(w);
    if (it == SLIDES.end()) return true;
    // Jumps to the stored end and erases the entry, so the running slide's next tick finds nothing
    // and stops; a window without an entry is left as it is.
    sys.set_frame(w, it->second.to);
    SLIDES.erase(it);
    return true;
  });
}

bool reset_window_by_title(Sys& sys, std::string_view title, TopLeftRect rect, double alpha) {
  return with_window_by_title(sys, title, [&](WinId w, double top) {
    sys.set_frame(w, to_native(rect, top));
    sys.set_alpha(w, alpha);
    sys.order_front_regardless(w);
    return true;
  });
}

void install(Sys& sys, std::atomic<bool>& installed) {
  // exchange lets only the first call with a given flag install; the flag is the caller's, not
  // necessarily INSTALLED.
  if (installed.exchange(true)) return;
  REDUCED = sys.reduce_motion();
  sys.on_reduce_motion_changed([&sys] {
    // Change notices arriving off the main thread are dropped.
    if (sys.is_main_thread()) REDUCED = sys.reduce_motion();
  });
}

}  // namespace bkl_platform_mac::motion

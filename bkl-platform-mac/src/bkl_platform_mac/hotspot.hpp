#pragma once
// The screen-edge hot spot: each time the system reports that the pointer moved (or every 16 ms
// where it cannot), the pointer and the screens are read and a few relaxed atomics published;
// the frame reads them without locking. A pointer far from the hot spot is read only as often as
// it could reach it, or, where the system can tell a push against the screen's right side by
// itself, at once when it pushes there and otherwise once in REST: moving over the rest of the
// screen costs little, and a pointer that comes to rest on the strip without pushing is still a
// hit. The strip's own window still tells the pointer's arrival on it.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "bkl_platform_mac/windows.hpp"

namespace bkl_platform_mac::hotspot {

// The shared sample values; a reader may see values of two consecutive samples.
struct Samples {
  std::atomic<bool> cursor_valid{false};
  std::atomic<std::int32_t> cursor_x{0}, cursor_y{0};
  std::atomic<bool> hit{false};
  std::atomic<bool> monitor_valid{false};
  std::atomic<std::int32_t> monitor_x{0}, monitor_y{0}, monitor_w{0}, monitor_h{0};
};
extern Samples SAMPLES;

struct MonitorRect {
  std::int32_t x{0}, y{0}, width{0}, height{0};
  bool operator==(const MonitorRect&) const = default;
};
struct CursorPoint {
  std::int32_t x{0}, y{0};
  bool operator==(const CursorPoint&) const = default;
};

// Starts sampling; `sys` must live as long as the process. `on_hit_change` runs on the sampling
// thread whenever its sample changes the published hit: the pointer entered or left the hot spot
// since any sample, the frame's own included. A sampler thread that cannot be
// started ends the process.
void spawn(Sys& sys, std::function<void()> on_hit_change = {});
// The pointer moving no faster than a quick flick of the mouse (points a millisecond)…
inline constexpr double FLICK_SPEED = 6;
// …needs at least this long to reach the hot spot; zero when that is too short to be worth a
// pause (or the pointer is on no screen), no more than a tenth of a second.
std::chrono::milliseconds time_to_reach(const std::vector<ScreenGeom>& screens, double x, double y);
// Away from the strip, where a push against the screen's side is told at once, the other moves
// may wait this long: how late the board may come for a pointer that reaches the strip without
// pushing and rests there.
inline constexpr std::chrono::milliseconds REST{400};
// What the sampler needs to hear next with the pointer at (x, y): moves may wait time_to_reach;
// away from the strip a push against the primary screen's right side, within its visible frame's
// height, is news at once, and other moves may wait REST where the system sees the push.
bkl_sys::system::PointerNeed need_at(const std::vector<ScreenGeom>& screens, double x, double y);
// One sample (the sampler thread's body); answers need_at for the pointer sampled.
bkl_sys::system::PointerNeed sample_and_store(Sys& sys, Samples& out = SAMPLES);
// One sample, and whether it changed the published hit: the frame samples the pointer too, and
// what it stored is what the board last decided from, so a sampler that tells the pointer's
// crossings of the strip compares with that, not with what it read itself the time before.
struct Sampled {
  bkl_sys::system::PointerNeed need{};
  bool hit_changed{false};
};
Sampled sample_and_tell(Sys& sys, Samples& out = SAMPLES);
// The strip test: the last 4 points of the primary screen's right edge, within its visible
// frame's height; native coordinates.
bool hit_primary_edge(const std::vector<ScreenGeom>& screens, double x, double y);

bool is_hit(const Samples& in = SAMPLES);
std::optional<MonitorRect> hit_monitor(const Samples& in = SAMPLES);
std::optional<CursorPoint> cursor_point(const Samples& in = SAMPLES);

}  // namespace bkl_platform_mac::hotspot

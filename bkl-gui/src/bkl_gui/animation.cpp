/*
 * Moves float values linearly toward a target over a set time, keyed by Id. A changed target
 * restarts the run from the value reached so far, so a change in mid-run never jumps.
 */
#include "bkl_gui/animation.hpp"

#include <algorithm>

namespace bkl_gui {

float Animations::value_at(const Anim& a, double now) {
  if (a.secs <= 0) return a.to;
  double t = std::clamp((now - a.start) / a.secs, 0.0, 1.0);
  if (t >= 1.0) return a.to;
  return float(a.from + (double(a.to) - a.from) * t);
}

float Animations::animate(Id id, float target, double secs, double now, bool& running) {
  auto [it, fresh] = anims_.try_emplace(id, Anim{target, target, now, 0});
  Anim& a = it->second;
  if (!fresh && a.to != target) {
    float current = value_at(a, now);
    a = Anim{current, target, now, secs};
  }
  float v = value_at(a, now);
  running = v != a.to;
  return v;
}

}  // namespace bkl_gui

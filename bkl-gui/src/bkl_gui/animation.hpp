#pragma once
// Values animated linearly toward a target. Kept apart from Memory, so a widget may animate under
// the same id it stores values under.
#include <unordered_map>

#include "bkl_gui/id.hpp"

namespace bkl_gui {

struct Animations {
  // The value of the animation under id at time now (seconds). The first call for an id returns
  // the target; a new target starts a linear run from the current value lasting secs (0 jumps).
  // running is set while the value has not reached its target.
  float animate(Id id, float target, double secs, double now, bool& running);
  void remove(Id id) { anims_.erase(id); }

 private:
  struct Anim {
    float from{0};
    float to{0};
    double start{0};
    double secs{0};
  };
  static float value_at(const Anim& a, double now);
  std::unordered_map<Id, Anim> anims_{};
};

}  // namespace bkl_gui

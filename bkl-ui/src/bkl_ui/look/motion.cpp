/*
 * Stores the animation durations, and keeps the set of sticker ids in spring flight behind one
 * mutex; each call takes the lock for its single set operation.
 */
#include "bkl_ui/look/motion.hpp"

namespace bkl_ui::motion {

void set_durations(uint64_t fast, uint64_t collapse, uint64_t control_fast, uint64_t chrome_hover) {
  // Relaxed stores: each value is atomic on its own, but a reader may see some values from one
  // call and some from the next.
  FAST_MS.store(fast, std::memory_order_relaxed);
  COLLAPSE_MS.store(collapse, std::memory_order_relaxed);
  CONTROL_FAST_MS.store(control_fast, std::memory_order_relaxed);
  CHROME_HOVER_MS.store(chrome_hover, std::memory_order_relaxed);
}

namespace flight {

FlightSet& FLIGHT() {
  static FlightSet set;
  return set;
}

}  // namespace flight

void spring_flight_mark(std::string_view id) {
  auto& f = flight::FLIGHT();
  std::lock_guard lock(f.mu);
  // Marking an id twice leaves a single entry, so one unmark then clears it.
  f.ids.emplace(id);
}

void spring_flight_unmark(std::string_view id) {
  auto& f = flight::FLIGHT();
  std::lock_guard lock(f.mu);
  f.ids.erase(std::string(id));
}

void spring_flight_clear() {
  auto& f = flight::FLIGHT();
  std::lock_guard lock(f.mu);
  f.ids.clear();
}

bool spring_in_flight(std::string_view id) {
  auto& f = flight::FLIGHT();
  std::lock_guard lock(f.mu);
  return f.ids.contains(std::string(id));
}

}  // namespace bkl_ui::motion

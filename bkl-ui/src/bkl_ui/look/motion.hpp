#pragma once
// Animation durations shared by every window pass, and the stickers the shell is currently
// moving with a spring animation (their moves are not the user's).
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>

namespace bkl_ui::motion {

// Milliseconds; refreshed at the start of every frame from the system's motion settings. Zero
// ends a transition in the frame it starts.
inline std::atomic<uint64_t> FAST_MS{120};
inline std::atomic<uint64_t> COLLAPSE_MS{220};
inline std::atomic<uint64_t> CONTROL_FAST_MS{150};
inline std::atomic<uint64_t> CHROME_HOVER_MS{220};

void set_durations(uint64_t fast, uint64_t collapse, uint64_t control_fast, uint64_t chrome_hover);

namespace flight {

struct FlightSet {
  std::mutex mu{};
  std::unordered_set<std::string> ids{};
};

// Created empty on first use; its lock is taken for one operation and never with another lock.
FlightSet& FLIGHT();

}  // namespace flight

void spring_flight_mark(std::string_view id);
// An id that is not marked is ignored.
void spring_flight_unmark(std::string_view id);
void spring_flight_clear();
bool spring_in_flight(std::string_view id);

}  // namespace bkl_ui::motion

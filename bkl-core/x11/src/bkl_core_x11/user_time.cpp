/*
 * Holds the newest noted user time in one atomic; note_user_time retries its compare-exchange
 * until the cell holds a time no older than `x_time`, so 0 never replaces one.
 */
#include "bkl_core_x11/user_time.hpp"

#include <atomic>

namespace bkl_core_x11 {

namespace {
std::atomic<std::uint32_t> LAST{0};
}

bool later_time(std::uint32_t a, std::uint32_t b) { return std::int32_t(a - b) > 0; }

std::uint32_t newer_time(std::uint32_t a, std::uint32_t b) {
  if (a == 0) return b;
  if (b == 0) return a;
  return later_time(b, a) ? b : a;
}

void note_user_time(std::uint32_t x_time) {
  std::uint32_t seen = LAST.load();
  while (newer_time(seen, x_time) != seen && !LAST.compare_exchange_weak(seen, x_time)) {
  }
}

std::uint32_t last_user_time() { return LAST.load(); }

}  // namespace bkl_core_x11

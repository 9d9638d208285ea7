#include "bkl_sys/system/user_time.hpp"

#include <atomic>

namespace bkl_sys::system {

namespace {
std::atomic<std::uint32_t> LAST{0};
}

void note_user_time(std::uint32_t x_time) {
  std::uint32_t seen = LAST.load();
  // Serial-number arithmetic: newer when the difference, read as signed, is positive.
  while ((seen == 0 || std::int32_t(x_time - seen) > 0) && !LAST.compare_exchange_weak(seen, x_time)) {
  }
}

std::uint32_t last_user_time() { return LAST.load(); }

}  // namespace bkl_sys::system

#pragma once
// The injectable clock: every place that reads "now" takes a Clock, so tests can fix time.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "bkl_core/datetime.hpp"

namespace bkl_core::clock {

// Returns the current instant at the machine's local offset.
using Clock = std::function<datetime::LocalDateTime()>;

datetime::LocalDateTime system_now();
Clock system_clock();

// A clock that tests set and advance; copies share the same time.
struct ManualClock {
  std::shared_ptr<std::atomic<int64_t>> nanos{std::make_shared<std::atomic<int64_t>>(0)};

  static ManualClock at_unix(int64_t secs, uint32_t n = 0);
  void set_unix(int64_t secs, uint32_t n = 0) const;
  void advance_ms(int64_t ms) const;
  void advance_secs(int64_t s) const { advance_ms(s * 1000); }
  datetime::LocalDateTime now() const;
  Clock as_clock() const;
};

}  // namespace bkl_core::clock

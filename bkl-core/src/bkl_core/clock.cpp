/*
 * Both clocks report time through from_unix_nanos: system_now reads the system clock, and
 * ManualClock holds a shared atomic nanosecond count that set_unix and advance_ms change.
 */
#include "clock.hpp"

#include <chrono>

namespace bkl_core::clock {

using datetime::LocalDateTime;

namespace {
// Nanoseconds since the epoch as local time; the remainder is kept non-negative before 1970.
LocalDateTime from_unix_nanos(int64_t ns) {
  int64_t s = ns / 1'000'000'000;
  int64_t r = ns % 1'000'000'000;
  // Division truncates toward zero: -1 ns gives s = 0, r = -1, adjusted to s = -1, r = 999999999.
  if (r < 0) {
    r += 1'000'000'000;
    s -= 1;
  }
  return LocalDateTime::from_unix_local(s, static_cast<uint32_t>(r));
}
}  // namespace

LocalDateTime system_now() {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                std::chrono::system_clock::now().time_since_epoch())
                .count();
  return from_unix_nanos(ns);
}

Clock system_clock() { return system_now; }

ManualClock ManualClock::at_unix(int64_t secs, uint32_t n) {
  ManualClock c;
  c.set_unix(secs, n);
  return c;
}

// Const because only the shared counter changes, which every copy sees.
void ManualClock::set_unix(int64_t secs, uint32_t n) const { nanos->store(secs * 1'000'000'000 + n); }

void ManualClock::advance_ms(int64_t ms) const { nanos->fetch_add(ms * 1'000'000); }

LocalDateTime ManualClock::now() const {
  return from_unix_nanos(nanos->load());
}

Clock ManualClock::as_clock() const {
  // The captured copy shares the counter, so later set_unix or advance_ms calls still move the
  // returned Clock.
  auto self = *this;
  return [self] { return self.now(); };
}

}  // namespace bkl_core::clock

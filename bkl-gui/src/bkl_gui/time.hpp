#pragma once
// The GUI's own time: monotonic instants, read through an injectable clock so tests can fix them.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace bkl_gui {

using Instant = std::chrono::steady_clock::time_point;
using Duration = std::chrono::steady_clock::duration;
using GuiClock = std::function<Instant()>;

GuiClock steady_clock();

inline Duration from_secs(double s) {
  return std::chrono::duration_cast<Duration>(std::chrono::duration<double>(s));
}
inline Duration from_ms(int64_t ms) { return std::chrono::milliseconds(ms); }
inline double to_secs(Duration d) { return std::chrono::duration<double>(d).count(); }

// A clock that tests set and advance; copies share the same time. Starts at a large instant so
// that "now minus a delay" never underflows.
struct ManualTime {
  std::shared_ptr<std::atomic<int64_t>> nanos{std::make_shared<std::atomic<int64_t>>(int64_t(1'000'000'000'000))};

  Instant now() const { return Instant(std::chrono::nanoseconds(nanos->load())); }
  void advance_ms(int64_t ms) const { nanos->fetch_add(ms * 1'000'000); }
  void advance_secs(double s) const { nanos->fetch_add(int64_t(s * 1e9)); }
  GuiClock as_clock() const {
    auto n = nanos;
    return [n] { return Instant(std::chrono::nanoseconds(n->load())); };
  }
};

}  // namespace bkl_gui

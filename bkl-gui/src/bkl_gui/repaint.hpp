#pragma once
// Repaint requests: a window now or after a delay, from any thread. The run loop sleeps until the
// next deadline and a waker interrupts that sleep when a request comes in earlier.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include "bkl_gui/id.hpp"
#include "bkl_gui/time.hpp"

namespace bkl_gui {

struct RepaintRequest {
  ViewportId viewport{};
  Instant due{};
  bool operator==(const RepaintRequest&) const = default;
};

// Whether a request wakes the run loop; the loop itself schedules without waking itself.
enum class Wake { Yes, No };

struct RepaintScheduler {
  explicit RepaintScheduler(GuiClock clock) : clock_(std::move(clock)) {}

  void request(ViewportId vp) { request_at(vp, clock_()); }
  void request_after(ViewportId vp, Duration delay) { request_at(vp, clock_() + delay); }
  // Keeps the earlier of an existing and the new deadline; wakes the loop when the deadline moved.
  void request_at(ViewportId vp, Instant due, Wake wake = Wake::Yes);

  std::optional<Instant> next_deadline() const;
  std::optional<Instant> deadline_of(ViewportId vp) const;
  // Removes and returns the windows due at now.
  std::vector<ViewportId> take_due(Instant now);
  // Forgets a window's request (the window was closed).
  void forget(ViewportId vp);
  std::vector<RepaintRequest> pending() const;

  // The waker runs on the requesting thread, outside the scheduler's lock.
  void set_waker(std::function<void()> waker);
  Instant now() const { return clock_(); }

 private:
  GuiClock clock_;
  mutable std::mutex mutex_{};
  std::unordered_map<ViewportId, Instant> due_{};
  std::shared_ptr<const std::function<void()>> waker_{};
};

// A copyable handle that asks for repaints of one window; safe to call from any thread.
struct RepaintHandle {
  std::shared_ptr<RepaintScheduler> scheduler{};
  ViewportId viewport{};

  void request() const {
    if (scheduler) scheduler->request(viewport);
  }
  void request_after(Duration d) const {
    if (scheduler) scheduler->request_after(viewport, d);
  }
};

}  // namespace bkl_gui

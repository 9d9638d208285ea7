/*
 * Implements the paint pacing and root-request rules over RepaintScheduler, and the locked wake
 * gate.
 */
#include "loop_rules.hpp"

#include <algorithm>

namespace bkl_gui::native {

std::optional<Instant> paint_deferred_until(std::optional<Instant> last_paint, bool has_input, Instant now,
                                            Duration interval) {
  // Last paint at 0 ms and now 10 ms defers to 16.667 ms; now 20 ms paints at once.
  if (has_input || !last_paint) return std::nullopt;
  Instant next = *last_paint + interval;
  if (next <= now) return std::nullopt;
  return next;
}

void take_root_request(RepaintScheduler& s, ViewportId root, Instant now) {
  // Only a request already due is forgotten; one set for later stays.
  if (auto due = s.deadline_of(root); due && *due <= now) s.forget(root);
}

std::vector<ViewportId> take_due_windows(RepaintScheduler& s, ViewportId root, Instant now) {
  std::vector<ViewportId> due = s.take_due(now);
  if (auto it = std::find(due.begin(), due.end(), root); it != due.end()) {
    due.erase(it);
    // The root's request is put back as due now, without a wake, for the next pass's
    // take_root_request.
    s.request_at(root, now, Wake::No);
  }
  return due;
}

void WakeGate::open(std::function<void()> push) {
  std::lock_guard lock(mutex_);
  push_ = std::move(push);
}

void WakeGate::wake() {
  // Checked before the lock, so a wake after cut never waits on a push stuck inside the lock.
  if (cut_.load()) return;
  std::lock_guard lock(mutex_);
  if (push_) push_();
}

void WakeGate::close() {
  std::lock_guard lock(mutex_);
  push_ = {};
}

}  // namespace bkl_gui::native

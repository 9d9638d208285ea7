/*
 * Keeps at most one pending repaint deadline per window behind a mutex, so any thread may request
 * while the run loop reads the earliest deadline and takes due windows. A request only ever moves
 * a deadline earlier. The waker is copied under the lock and called after the lock is released, so
 * a waker may call back into the scheduler without deadlocking on the mutex.
 */
#include "bkl_gui/repaint.hpp"

#include <algorithm>

namespace bkl_gui {

void RepaintScheduler::request_at(ViewportId vp, Instant due, Wake wake_loop) {
  std::shared_ptr<const std::function<void()>> wake;
  {
    std::lock_guard lock(mutex_);
    auto [it, fresh] = due_.try_emplace(vp, due);
    if (!fresh) {
      // An equal or later deadline changes nothing and wakes no one.
      if (it->second <= due) return;
      it->second = due;
    }
    // Holding a copy of the shared pointer keeps the waker alive even if set_waker replaces it
    // before the call.
    if (wake_loop == Wake::Yes) wake = waker_;
  }
  if (wake && *wake) (*wake)();
}

std::optional<Instant> RepaintScheduler::next_deadline() const {
  std::lock_guard lock(mutex_);
  std::optional<Instant> best;
  for (const auto& [vp, due] : due_) {
    if (!best || due < *best) best = due;
  }
  return best;
}

std::optional<Instant> RepaintScheduler::deadline_of(ViewportId vp) const {
  std::lock_guard lock(mutex_);
  auto it = due_.find(vp);
  if (it == due_.end()) return std::nullopt;
  return it->second;
}

std::vector<ViewportId> RepaintScheduler::take_due(Instant now) {
  std::lock_guard lock(mutex_);
  std::vector<ViewportId> out;
  for (auto it = due_.begin(); it != due_.end();) {
    if (it->second <= now) {
      out.push_back(it->first);
      // erase returns the next iterator, which keeps the loop valid while removing.
      it = due_.erase(it);
    } else {
      ++it;
    }
  }
  return out;
}

void RepaintScheduler::forget(ViewportId vp) {
  std::lock_guard lock(mutex_);
  due_.erase(vp);
}

std::vector<RepaintRequest> RepaintScheduler::pending() const {
  std::lock_guard lock(mutex_);
  std::vector<RepaintRequest> out;
  out.reserve(due_.size());
  for (const auto& [vp, due] : due_) out.push_back({vp, due});
  // Sorted by deadline, then by viewport, so equal deadlines come out in a fixed order.
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
    return a.due != b.due ? a.due < b.due : a.viewport < b.viewport;
  });
  return out;
}

void RepaintScheduler::set_waker(std::function<void()> waker) {
  auto w = std::make_shared<const std::function<void()>>(std::move(waker));
  std::lock_guard lock(mutex_);
  waker_ = std::move(w);
}

}  // namespace bkl_gui

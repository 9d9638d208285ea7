/*
 * Keeps a list of observers keyed by token and filtered by name and sender. post copies the
 * matching callbacks while holding the mutex and calls them after releasing it. post_queued only
 * appends to a queue, which drain_queued swaps out and posts in order.
 */
#include "bkl_sys/text/notification_center.hpp"

#include <algorithm>
#include <memory>

namespace bkl_sys {

uint64_t NotificationCenter::add_observer(std::string name, const void* object, Observer fn) {
  std::lock_guard lock(mu_);
  uint64_t token = next_token_++;
  // The callback is held in a shared_ptr so the copy that post takes keeps it alive even if
  // remove_observer erases the entry during delivery.
  observers_.push_back(Entry{token, std::move(name), object, std::make_shared<Observer>(std::move(fn))});
  return token;
}

void NotificationCenter::remove_observer(uint64_t token) {
  std::lock_guard lock(mu_);
  std::erase_if(observers_, [&](const Entry& e) { return e.token == token; });
}

void NotificationCenter::post(const Notification& n) {
  std::vector<std::shared_ptr<Observer>> targets;
  {
    std::lock_guard lock(mu_);
    for (const Entry& e : observers_) {
      if ((e.name.empty() || e.name == n.name) && (!e.object || e.object == n.object)) targets.push_back(e.fn);
    }
  }
  // Called without the lock, so observers may add, remove and post.
  for (const auto& fn : targets) (*fn)(n);
}

void NotificationCenter::post_queued(Notification n) {
  std::lock_guard lock(mu_);
  queue_.push_back(std::move(n));
}

size_t NotificationCenter::drain_queued() {
  std::vector<Notification> batch;
  {
    std::lock_guard lock(mu_);
    // Swapping leaves the queue empty, so anything queued by an observer during this drain waits
    // for the next drain_queued.
    batch.swap(queue_);
  }
  for (const auto& n : batch) post(n);
  return batch.size();
}

}  // namespace bkl_sys

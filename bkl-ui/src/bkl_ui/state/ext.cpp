#include "bkl_ui/state/ext.hpp"

namespace bkl_ui::ext {

void ExtQueue::push(ExtEvent event) {
  {
    std::lock_guard lock(events_mu);
    events.push_back(std::move(event));
  }
  std::lock_guard lock(waker_mu);
  if (waker && *waker) (*waker)();
}

void ExtQueue::wake() {
  std::lock_guard lock(waker_mu);
  if (waker && *waker) (*waker)();
}

std::vector<ExtEvent> ExtQueue::drain() {
  std::vector<ExtEvent> taken;
  std::lock_guard lock(events_mu);
  taken.swap(events);
  return taken;
}

void ExtQueue::set_waker(Waker w) {
  std::lock_guard lock(waker_mu);
  waker.reset();
  waker.emplace(std::move(w));
}

SharedExtQueue make_ext_queue() { return std::make_shared<ExtQueue>(); }

}  // namespace bkl_ui::ext

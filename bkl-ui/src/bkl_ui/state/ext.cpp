/*
 * Queues external events for the main thread: push appends under the mutex inside a main-inbox
 * hand-over, and drain swaps out the whole list under that same mutex.
 */
#include "bkl_ui/state/ext.hpp"

#include "bkl_core/main_inbox.hpp"

namespace bkl_ui::ext {

void ExtQueue::push(ExtEvent event) {
  bkl_core::main_inbox::hand_over([&] {
    std::lock_guard lock(events_mu);
    events.push_back(std::move(event));
  });
}

std::vector<ExtEvent> ExtQueue::drain() {
  std::vector<ExtEvent> taken;
  std::lock_guard lock(events_mu);
  taken.swap(events);
  return taken;
}

SharedExtQueue make_ext_queue() { return std::make_shared<ExtQueue>(); }

}  // namespace bkl_ui::ext

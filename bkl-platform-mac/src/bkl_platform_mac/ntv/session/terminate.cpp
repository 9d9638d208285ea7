/*
 * Keeps the application's terminate consumer in a cell that is set at most once.
 */
#include "bkl_platform_mac/ntv/session/terminate.hpp"

#include "bkl_platform_mac/ntv/once_cell.hpp"

namespace bkl_platform_mac::ntv::session::host {

namespace {
OnceCell<TerminateConsumer> TERMINATE_CONSUMER;
}

void set_terminate_consumer(TerminateConsumer consumer) {
  // An empty function is ignored, so it cannot take the single slot.
  if (consumer) TERMINATE_CONSUMER.set(std::move(consumer));
}

std::optional<TerminateConsumer> terminate_consumer() { return TERMINATE_CONSUMER.get(); }

}  // namespace bkl_platform_mac::ntv::session::host

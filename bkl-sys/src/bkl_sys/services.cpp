/*
 * Creates one function-local static Services on first use and routes each shared accessor to its
 * member, so they share one instance and one lifetime.
 */
#include "bkl_sys/services.hpp"

namespace bkl_sys {

Services& Services::process() {
  static Services PROCESS;
  return PROCESS;
}

NotificationCenter& NotificationCenter::default_center() { return Services::process().notifications; }

Pasteboard& Pasteboard::general() { return Services::process().pasteboard; }

ImageCache& ImageCache::shared() { return Services::process().images; }

Application& Application::shared() { return Services::process().app; }

UrlEvents& UrlEvents::shared() { return Services::process().urls; }

}  // namespace bkl_sys

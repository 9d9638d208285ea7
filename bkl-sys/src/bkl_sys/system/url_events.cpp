/*
 * Keeps one handler under a mutex; deliver copies it out and calls it after unlocking, so the
 * handler may call back in.
 */
#include "bkl_sys/system/url_events.hpp"

#include <utility>

namespace bkl_sys {

bool UrlEvents::set_handler(Handler h) {
  std::lock_guard lock(mu_);
  if (handler_) return false;
  handler_ = std::move(h);
  return true;
}

void UrlEvents::deliver(std::optional<std::string> direct_object) {
  Handler h;
  {
    std::lock_guard lock(mu_);
    h = handler_;
  }
  if (h) h(std::move(direct_object));
}

}  // namespace bkl_sys

/*
 * Keeps one process-wide URL queue. When it is installed from the main thread, handle_event is
 * also registered with the system URL events, so each received URL is appended to that queue.
 * INSTALL_MU guards the queue pointer and the handler flag, and each queue's own mutex guards its
 * contents.
 */
#include "bkl_platform_mac/appleevent.hpp"

#include <unistd.h>

#include <atomic>
#include <string_view>

#include "bkl_core/diag_log.hpp"
#include "bkl_sys/system/url_events.hpp"
#include "bkl_core/trace.hpp"

namespace bkl_platform_mac::appleevent {

namespace {

std::mutex INSTALL_MU;
SharedUrlQueue QUEUE;
bool HANDLER = false;
std::atomic<uint64_t> FULL_WARNED{0};

void warn_line(std::string_view line) {
  bkl_core::trace::write_err(std::string(line) + "\n");
  bkl_core::diag_log::diag_write("warn", line);
}

}  // namespace

// Once the queue exists, later calls return it at once, so a first call off the main thread makes
// the queue without registering the handler.
SharedUrlQueue install_geturl_handler(bkl_sys::UrlEvents& events, bool on_main_thread) {
  std::lock_guard lock(INSTALL_MU);
  if (QUEUE) return QUEUE;
  if (on_main_thread) {
    if (HANDLER || !events.set_handler(handle_event)) {
      warn_line("bkl-platform-mac: GetURL handler concurrent duplicate install (ignored)");
    }
    HANDLER = true;
  }
  QUEUE = std::make_shared<UrlQueue>();
  return QUEUE;
}

void handle_event(const std::optional<std::string>& direct_object) {
  if (!direct_object) return;
  SharedUrlQueue q = queue();
  if (!q) return;
  std::lock_guard lock(q->mu);
  // At QUEUE_LIMIT (256) waiting URLs the new one is dropped; whether to warn is left to
  // throttle_due with the stored value, which is written back afterwards.
  if (q->urls.size() >= QUEUE_LIMIT) {
    uint64_t last = FULL_WARNED.load();
    if (bkl_core::diag_log::throttle_due(last, 60)) {
      FULL_WARNED.store(last);
      warn_line("bkl-platform-mac: note-link queue full, URL dropped");
    }
    return;
  }
  q->urls.push_back(*direct_object);
}

SharedUrlQueue queue() {
  std::lock_guard lock(INSTALL_MU);
  return QUEUE;
}

}  // namespace bkl_platform_mac::appleevent

#pragma once
// The receiver of the system's URL events (note links opened by other programs): every URL it
// receives goes, unread, onto a shared queue that start-up gets back. Linux: the events come from
// the note-link socket (bkl_sys_linux/url_listener.hpp) through the system layer's URL events.
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace bkl_sys {
class UrlEvents;
}

namespace bkl_platform_mac::appleevent {

// The URLs in the order received; the holder takes them from the front.
struct UrlQueue {
  std::mutex mu{};
  std::deque<std::string> urls{};
};
using SharedUrlQueue = std::shared_ptr<UrlQueue>;

// Nothing reads the queue in normal use, so it is bounded: further URLs are dropped.
inline constexpr size_t QUEUE_LIMIT = 256;

// First call: creates the queue and, on the main thread, registers the handler with the URL
// events. Every call returns the same queue.
SharedUrlQueue install_geturl_handler(bkl_sys::UrlEvents& events, bool on_main_thread);
// The handler: a text is appended to the queue as received; anything else is ignored.
void handle_event(const std::optional<std::string>& direct_object);
// The queue, when it was made.
SharedUrlQueue queue();

}  // namespace bkl_platform_mac::appleevent

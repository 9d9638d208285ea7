#pragma once
// Named notifications with synchronous and queued delivery. Queued posts are delivered by
// drain_queued() from the event loop, so a post made inside locked code never re-enters it.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace bkl_sys {

inline constexpr std::string_view TEXT_DID_CHANGE = "NSTextDidChangeNotification";
inline constexpr std::string_view APP_WILL_TERMINATE = "NSApplicationWillTerminateNotification";
inline constexpr std::string_view WINDOW_DID_RESIGN_KEY = "NSWindowDidResignKeyNotification";
inline constexpr std::string_view WINDOW_DID_BECOME_KEY = "NSWindowDidBecomeKeyNotification";

struct Notification {
  std::string name{};
  const void* object{nullptr};
  std::map<std::string, std::string> user_info{};
};

class NotificationCenter {
 public:
  using Observer = std::function<void(const Notification&)>;

  // The process's centre (`Services::process()`).
  static NotificationCenter& default_center();

  // An empty name observes every notification; a null object every sender.
  uint64_t add_observer(std::string name, const void* object, Observer fn);
  void remove_observer(uint64_t token);
  // Observers registered when the post starts run in registration order, on the calling thread.
  void post(const Notification& n);
  // Safe from any thread; delivered by the next drain_queued().
  void post_queued(Notification n);
  size_t drain_queued();

 private:
  struct Entry {
    uint64_t token;
    std::string name;
    const void* object;
    std::shared_ptr<Observer> fn;
  };
  std::mutex mu_{};
  std::vector<Entry> observers_{};
  std::vector<Notification> queue_{};
  uint64_t next_token_{1};
};

}  // namespace bkl_sys

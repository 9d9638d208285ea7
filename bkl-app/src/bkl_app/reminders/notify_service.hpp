#pragma once
// Whether this desktop session can show notifications at all: a notification service owns
// "org.freedesktop.Notifications" on the session bus, or the bus can start one. Many window
// managers run none, and then every reminder would go to a service that is not there.
//
// The answer is kept by a thread of its own ("bkl-notif-watch") that asks the session bus over one
// connection every 30 seconds, so the main thread only reads an atomic; no process is started.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace bkl_app::notify_service {

inline constexpr const char* SERVICE = "org.freedesktop.Notifications";
inline constexpr std::chrono::seconds RECHECK{30};

enum class Presence : int { Unknown = 0, Present = 1, Absent = 2 };

// One check over a session bus connection given by its address (the user's session bus when
// empty): the service has an owner or is activatable. Absent when the bus cannot be reached.
Presence check_session_bus(const std::string& address = {});

class Watch {
 public:
  // Starts the thread; the first check runs at once.
  static std::shared_ptr<Watch> start();
  ~Watch();
  Watch(const Watch&) = delete;
  Watch& operator=(const Watch&) = delete;

  // True when the last check found no notification service (false before the first check ends).
  bool unavailable() const { return presence_.load() == int(Presence::Absent); }
  // Asks for a check now (after a post failed, for example).
  void recheck();

 private:
  Watch() = default;
  void run();

  std::atomic<int> presence_{int(Presence::Unknown)};
  std::mutex mu_{};
  std::condition_variable cv_{};
  bool stop_{false};
  bool again_{false};
  std::thread thread_{};
};

}  // namespace bkl_app::notify_service

#pragma once
// What the shell needs of the world, as one record of callables: clocks, standard-error and
// diagnostic lines, notifications, workers, the window services and the process exit. main()
// fills it with the real ones (linux_ports); tests fill it with fakes.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "bkl_core/clock.hpp"

namespace bkl_sys::system {
class Platform;
}
namespace bkl_ui::ext {
struct ExtQueue;
}

namespace bkl_app {

using Instant = std::chrono::steady_clock::time_point;

struct Ports {
  std::function<Instant()> now{};
  bkl_core::clock::Clock local_now{};
  // One line to standard error (without its line feed) and, with a level ("error", "warn",
  // "degrade"), the same text to the diagnostic log.
  std::function<void(std::string_view line, std::string_view level)> report{};
  // Posts a desktop notification; never blocks the caller.
  std::function<void(std::string title, std::string body)> notify{};
  std::function<bool()> notifications_disabled{};
  // Starts a named background thread; false when it could not start.
  std::function<bool(std::string name, std::function<void()> body)> spawn{};
  // Each open vault writes its notes on a writer thread of its own (the running program); without
  // it the frame writes them itself, in the same frame (the tests' stand-in world).
  bool write_thread{false};
  // Ends the process at once with the status (no destructors run).
  std::function<void(int status)> exit{};
  // Sleeps the calling (main) thread; the quit sequence waits on workers with it.
  std::function<void(std::chrono::milliseconds)> sleep{};

  // Window services, called only when the value for a window changed.
  std::function<void(const std::string& title, bool on)> set_always_on_top{};
  // Duration of a named motion in milliseconds (0 when motion is reduced).
  std::function<uint32_t(std::string_view motion)> duration_ms{};
};

// The real ports of the running program.
Ports linux_ports();
// Notifications through the system interface's notification tool, posted from a worker thread;
// `sys` must outlive every notification. A post that fails comes back to the main thread as an
// event on `ext`. Whether notifications can be shown at all is whether the session bus has a
// notification service, asked by a watch thread.
void use_system_notifications(Ports& ports, bkl_sys::system::Platform& sys,
                              std::shared_ptr<bkl_ui::ext::ExtQueue> ext);

}  // namespace bkl_app

#pragma once
// Pointer motion as X events: a thread of its own listens on a connection of its own for raw
// motion (XInput 2) on the root window, which reports every move of every pointer whatever
// window it is over and whoever grabbed it. A pointer that does not move wakes nothing; one that
// moves far from what the reader watches for wakes the thread once in the time the reader says
// it can wait, not at each move.
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace bkl_sys::linux_x11 {

class PointerWatch {
 public:
  // Starts the thread: `moved` runs on it once at the start and once after each batch of motion;
  // what it returns is how long the motion after it may wait before the next call.
  // None when the display cannot be opened or lacks XInput 2.2.
  static std::unique_ptr<PointerWatch> start(const std::string& display_name,
                                             std::function<std::chrono::milliseconds()> moved);
  PointerWatch(const PointerWatch&) = delete;
  PointerWatch& operator=(const PointerWatch&) = delete;
  // Stops and joins the thread.
  ~PointerWatch();

 private:
  PointerWatch() = default;
  void run();
  bool pause(std::chrono::milliseconds quiet) const;

  void* dpy_{nullptr};
  int stop_fd_{-1};
  int opcode_{0};
  std::function<std::chrono::milliseconds()> moved_{};
  std::thread thread_{};
};

}  // namespace bkl_sys::linux_x11

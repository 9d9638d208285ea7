#pragma once
// Pointer motion as X events: a thread of its own listens on a connection of its own for raw
// motion (XInput 2) on the root window, which reports every move of every pointer whatever
// window it is over and whoever grabbed it. A pointer that does not move wakes nothing; one that
// moves far from what the reader watches for wakes the thread once in the time the reader says
// it can wait, not at each move.
//
// Where the reader only waits for a push against the screen's outer side, and the server has
// pointer barriers (XFixes 5, XInput 2.3), the thread listens to no motion at all: a barrier on
// that side, where the pointer cannot go anyway, reports each push, and moves elsewhere reach no
// thread of ours.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace bkl_sys::linux_x11 {

// A vertical line in the root window's pixels: x, from y `top` down to y `bottom`.
struct RootEdge {
  long x{0}, top{0}, bottom{0};
  bool operator==(const RootEdge&) const = default;
};

// What the reader needs next, in the root window's pixels.
struct PointerWait {
  // Moves within this time may wait, to be told as one after it.
  std::chrono::milliseconds quiet{0};
  // Only a push against this line is news, when a barrier can be put there.
  std::optional<RootEdge> push_edge{};
};

class PointerWatch {
 public:
  // Starts the thread: `moved` runs on it once at the start, after each batch of motion, after
  // each push against the barrier it asked for and after each change of the screens' layout.
  // None when the display cannot be opened or lacks XInput 2.2.
  static std::unique_ptr<PointerWatch> start(const std::string& display_name, std::function<PointerWait()> moved);
  PointerWatch(const PointerWatch&) = delete;
  PointerWatch& operator=(const PointerWatch&) = delete;
  // Stops and joins the thread.
  ~PointerWatch();

 private:
  PointerWatch() = default;
  enum class Woken { Stop, Nothing, Moved };
  void run();
  bool pause(std::chrono::milliseconds quiet) const;
  Woken wait_for_news();
  bool listen_for(const PointerWait& need);
  bool outer_side(const RootEdge& edge) const;
  void select(bool barrier_only);

  void* dpy_{nullptr};
  int stop_fd_{-1};
  int opcode_{0};
  // Pointer barriers: whether the server has them; the one set, where.
  bool barriers_{false};
  unsigned long barrier_{0};
  std::optional<RootEdge> barrier_at_{};
  std::optional<bool> barrier_only_{};
  // RandR's first event number, or -1 without RandR.
  int randr_event_{-1};
  std::function<PointerWait()> moved_{};
  std::thread thread_{};
};

}  // namespace bkl_sys::linux_x11

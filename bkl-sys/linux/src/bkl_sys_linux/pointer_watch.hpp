#pragma once
// Pointer motion as X events: a thread of its own listens on a connection of its own for raw
// motion (XInput 2) on the root window, which reports every move of a device whatever window it
// is over and whoever grabbed it. A move to a place made through XTest, or a warp, is no raw
// motion, so the root window's own motion and crossings are heard too: such a move over the empty
// desktop, onto it or off it is seen; one from a place over another client's window to another
// such place is not. A pointer that does not move wakes nothing; one that moves far from what
// the reader watches for wakes the thread once in the time the reader says it can wait, not at
// each move.
//
// Where the reader waits for a push against the screen's outer side, and the server has pointer
// barriers (XFixes 5, XInput 2.3), a barrier on that side, where the pointer cannot go anyway,
// reports each push at once. Other moves wake the thread once in the reader's `rest`: the first
// of them, after which it hears only the barrier until that time is up and the reader looks
// where the pointer came to.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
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
  // A push against this line is news at once, when a barrier can be put there; other moves may
  // then wait `rest` (in place of `quiet`), to be told as one after it.
  std::optional<RootEdge> push_edge{};
  std::chrono::milliseconds rest{0};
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
  // What woke the thread, least first: a push or a new layout is told at once.
  enum class Woken { Stop, Nothing, Moved, Pushed };
  struct Heard {
    bool motion{false}, barrier{false};
    bool operator==(const Heard&) const = default;
  };
  void run();
  bool pause(std::chrono::milliseconds quiet) const;
  Woken wait_for_news(std::optional<std::chrono::steady_clock::time_point> until);
  bool settle(std::chrono::milliseconds rest);
  bool listen_for(const PointerWait& need);
  bool outer_side(const RootEdge& edge);
  void select(Heard heard);

  void* dpy_{nullptr};
  int stop_fd_{-1};
  int opcode_{0};
  // Pointer barriers: whether the server has them; the one set, where.
  bool barriers_{false};
  unsigned long barrier_{0};
  std::optional<RootEdge> barrier_at_{};
  std::optional<Heard> heard_{};
  // The last line asked of outer_side and its answer, good until the layout changes.
  std::optional<std::pair<RootEdge, bool>> side_checked_{};
  // RandR's first event number, or -1 without RandR.
  int randr_event_{-1};
  std::function<PointerWait()> moved_{};
  std::thread thread_{};
};

}  // namespace bkl_sys::linux_x11

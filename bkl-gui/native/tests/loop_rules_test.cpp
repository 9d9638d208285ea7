#include "bkl_gui_native/loop_rules.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace bkl_gui::native {
namespace {

using namespace std::chrono_literals;

TEST(Pacing, AnimatingWindowsPaintOncePerFrameIntervalAndInputIsNeverHeld) {
  const Instant t0{};
  struct Case {
    const char* what;
    std::optional<Instant> last_paint;
    bool has_input;
    Instant now;
    std::optional<Instant> want;
  };
  // First paint, input waiting, a paint due again within the interval, and one past it.
  const Case cases[] = {
      {"never painted", std::nullopt, false, t0 + 1ms, std::nullopt},
      {"input waits", t0, true, t0 + 1ms, std::nullopt},
      {"asked again 1 ms after a paint", t0, false, t0 + 1ms, t0 + FRAME_INTERVAL},
      {"asked again at once", t0, false, t0, t0 + FRAME_INTERVAL},
      {"a frame later", t0, false, t0 + FRAME_INTERVAL, std::nullopt},
      {"long idle", t0, false, t0 + 5s, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(paint_deferred_until(c.last_paint, c.has_input, c.now), c.want) << c.what;
  }
  // An animation that asks for a repaint in every frame gets about 60 paints a second.
  Instant now = t0, last = t0;
  int paints = 0;
  for (; now < t0 + 2s; now += 1ms) {
    if (!paint_deferred_until(last, false, now)) {
      ++paints;
      last = now;
    }
  }
  EXPECT_GE(paints, 110);
  EXPECT_LE(paints, 121);
}

// A pass as the loop runs one: the root frame, which asks for its next frame as a slide does,
// then the windows due. Whatever the root's earlier request was, the one its frame made stays for
// the wait, and a window's request is taken by the pass that paints it.
TEST(RootRequests, WhatTheRootFrameAsksForOutlivesThePass) {
  ManualTime time;
  RepaintScheduler s(time.as_clock());
  const ViewportId root = viewport_id_for_title("root"), sticker = viewport_id_for_title("sticker");
  const Instant t0 = time.now();
  struct Case {
    const char* what;
    std::optional<Duration> earlier;  // the root's request before the pass, from t0
    Duration asked;                   // what its frame asks for
    Instant want;
  };
  const Case cases[] = {
      {"its due request answered by the frame", 0ms, 16ms, t0 + 16ms},
      {"a request long overdue", -300ms, 16ms, t0 + 16ms},
      {"none before", std::nullopt, 16ms, t0 + 16ms},
      {"an earlier one not due yet stays", 5ms, 16ms, t0 + 5ms},
      {"asked for at once", 0ms, 0ms, t0},
  };
  for (const Case& c : cases) {
    s.forget(root);
    if (c.earlier) s.request_at(root, t0 + *c.earlier, Wake::No);
    s.request_at(sticker, t0, Wake::No);
    take_root_request(s, root, t0);
    s.request_at(root, t0 + c.asked, Wake::No);  // the root frame
    EXPECT_EQ(take_due_windows(s, root, t0), std::vector<ViewportId>{sticker}) << c.what;
    EXPECT_EQ(s.deadline_of(root), c.want) << c.what;
    EXPECT_FALSE(s.deadline_of(sticker)) << c.what;
  }
}

// The loop's wake is pushed from other threads while the loop shuts the event queue down:
// after close() returns, no push may be running or start.
TEST(WakeGate, CloseWaitsForAPushInFlightAndStopsLaterOnes) {
  WakeGate gate;
  std::atomic<bool> in_push{false}, queue_down{false}, pushed_after_down{false};
  std::atomic<int> pushes{0};
  gate.open([&] {
    in_push = true;
    if (queue_down) pushed_after_down = true;
    std::this_thread::sleep_for(2ms);
    ++pushes;
    in_push = false;
  });
  std::atomic<bool> stop{false};
  std::thread waker([&] {
    while (!stop) gate.wake();
  });
  while (pushes < 3) std::this_thread::sleep_for(1ms);
  gate.close();
  EXPECT_FALSE(in_push.load());
  queue_down = true;  // as SDL_Quit would
  std::this_thread::sleep_for(20ms);
  stop = true;
  waker.join();
  EXPECT_FALSE(pushed_after_down.load());
}

}  // namespace
}  // namespace bkl_gui::native

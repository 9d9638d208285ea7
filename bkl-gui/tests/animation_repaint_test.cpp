#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "bkl_gui/animation.hpp"
#include "bkl_gui/harness.hpp"
#include "bkl_gui/repaint.hpp"

namespace bkl_gui {
namespace {

TEST(Animations, LinearTowardTargetFromCurrentValue) {
  Animations a;
  Id id = Id::of("fade");
  bool running = true;
  // The first call returns its target at once.
  EXPECT_EQ(a.animate(id, 0.0f, 0.2, 10.0, running), 0.0f);
  EXPECT_FALSE(running);
  EXPECT_EQ(a.animate(id, 1.0f, 0.2, 10.0, running), 0.0f);
  EXPECT_TRUE(running);
  EXPECT_NEAR(a.animate(id, 1.0f, 0.2, 10.05, running), 0.25f, 1e-5);
  EXPECT_NEAR(a.animate(id, 1.0f, 0.2, 10.1, running), 0.5f, 1e-5);
  // Turning back starts a new run of the full duration from where it stands.
  EXPECT_NEAR(a.animate(id, 0.0f, 0.2, 10.1, running), 0.5f, 1e-5);
  EXPECT_NEAR(a.animate(id, 0.0f, 0.2, 10.2, running), 0.25f, 1e-5);
  EXPECT_EQ(a.animate(id, 0.0f, 0.2, 10.3, running), 0.0f);
  EXPECT_FALSE(running);
  // Duration zero jumps.
  EXPECT_EQ(a.animate(id, 1.0f, 0.0, 10.3, running), 1.0f);
  EXPECT_FALSE(running);
}

TEST(Animations, ContextRequestsRepaintOnlyWhileRunning) {
  HeadlessHarness h;
  Id id = Id::of("hover");
  bool target = false;
  float value = -1;
  auto pass = [&](Ui& ui) { value = ui.ctx().animate_bool(id, target, 0.1); };
  auto f = h.run("w", {}, pass);
  EXPECT_EQ(value, 0.0f);
  EXPECT_TRUE(f.repaints.empty());
  target = true;
  f = h.run("w", {}, pass);
  EXPECT_EQ(value, 0.0f);
  EXPECT_TRUE(f.repaint_requested(viewport_id_for_title("w")));
  h.time.advance_ms(50);
  f = h.run("w", {}, pass);
  EXPECT_NEAR(value, 0.5f, 1e-4);
  EXPECT_TRUE(f.repaint_requested(viewport_id_for_title("w")));
  h.time.advance_ms(60);
  f = h.run("w", {}, pass);
  EXPECT_EQ(value, 1.0f);
  EXPECT_TRUE(f.repaints.empty());
}

TEST(RepaintScheduler, KeepsEarliestDeadlineAndTakesDue) {
  ManualTime t;
  RepaintScheduler s(t.as_clock());
  ViewportId a = viewport_id_for_title("a");
  ViewportId b = viewport_id_for_title("b");
  EXPECT_EQ(s.next_deadline(), std::nullopt);
  s.request_after(a, from_ms(250));
  s.request_after(a, from_ms(500));  // later: ignored
  s.request_after(b, from_ms(100));
  EXPECT_EQ(s.next_deadline(), t.now() + from_ms(100));
  EXPECT_EQ(s.deadline_of(a), t.now() + from_ms(250));
  EXPECT_TRUE(s.take_due(t.now()).empty());
  t.advance_ms(100);
  EXPECT_EQ(s.take_due(t.now()), std::vector<ViewportId>{b});
  s.request(a);  // now: earlier than its 250 ms request
  EXPECT_EQ(s.take_due(t.now()), std::vector<ViewportId>{a});
  EXPECT_EQ(s.next_deadline(), std::nullopt);
  s.request_after(b, from_ms(10));
  s.forget(b);
  EXPECT_EQ(s.next_deadline(), std::nullopt);
}

TEST(RepaintScheduler, RequestsFromManyThreadsWakeAndAllArrive) {
  ManualTime t;
  auto s = std::make_shared<RepaintScheduler>(t.as_clock());
  std::atomic<int> wakes{0};
  s->set_waker([&] { wakes.fetch_add(1); });
  constexpr int THREADS = 4;
  constexpr int PER_THREAD = 200;
  std::vector<std::thread> threads;
  for (int i = 0; i < THREADS; ++i) {
    threads.emplace_back([s, i] {
      for (int k = 0; k < PER_THREAD; ++k) {
        RepaintHandle h{s, viewport_id_for_title("w" + std::to_string(i * PER_THREAD + k))};
        h.request_after(from_ms(k % 7));
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(wakes.load(), THREADS * PER_THREAD);  // every request set a new deadline
  t.advance_ms(10);
  EXPECT_EQ(s->take_due(t.now()).size(), size_t(THREADS * PER_THREAD));
  // A later request for a window already due sooner does not wake the loop.
  ViewportId w = viewport_id_for_title("x");
  s->request(w);
  int before = wakes.load();
  s->request_after(w, from_ms(100));
  EXPECT_EQ(wakes.load(), before);
}

// The loop reads the next deadline after each pass: a request made during a pass must not wake
// it again, or every tick costs extra passes. Other threads' requests do wake it.
TEST(RepaintScheduler, RequestsFromAPassDoNotWakeTheLoopButOtherThreadsDo) {
  HeadlessHarness h;
  std::atomic<int> wakes{0};
  h.ctx.scheduler()->set_waker([&] { ++wakes; });
  const ViewportId other = viewport_id_for_title("other");
  HarnessFrame f = h.run_root([&](Ui& ui) {
    ui.ctx().request_repaint_after(std::chrono::milliseconds(250));
    ui.ctx().request_repaint();
    ui.ctx().request_repaint_of(other);
  });
  EXPECT_EQ(wakes.load(), 0);
  EXPECT_TRUE(f.repaint_requested(other)) << "the requests themselves are kept";
  h.ctx.scheduler()->take_due(h.time.now() + std::chrono::hours(1));
  RepaintHandle handle = h.ctx.repaint_handle(other);
  std::thread([&] { handle.request(); }).join();
  EXPECT_EQ(wakes.load(), 1);
}

}  // namespace
}  // namespace bkl_gui

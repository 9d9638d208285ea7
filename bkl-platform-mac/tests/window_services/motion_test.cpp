// Motion: the duration table, the switches that turn motion off, the ease-in-out and the
// coordinate flip, driven through the fake's manual clock and timers.
#include "bkl_platform_mac/motion.hpp"

#include "support.hpp"

namespace bpm = bkl_platform_mac;
namespace motion = bkl_platform_mac::motion;
using bpm::MotionKind;
using namespace winsvc_test;
using namespace std::chrono_literals;

namespace {

// REDUCED is process-wide: each test sets it and puts it back.
struct Reduced {
  explicit Reduced(bool on) { motion::REDUCED = on; }
  ~Reduced() { motion::REDUCED = false; }
};


}  // namespace

TEST(Motion, DurationTableAndTheSwitchesThatZeroIt) {
  Reduced off(false);
  struct Row {
    MotionKind kind;
    std::uint32_t ms;
  };
  const Row rows[] = {{MotionKind::ChromeHover, 220}, {MotionKind::ControlFast, 150}, {MotionKind::PanelSlide, 300},
                      {MotionKind::Fast, 120},        {MotionKind::Collapse, 220},    {MotionKind::Spare, 220},
                      {MotionKind::SpringIn, 350},    {MotionKind::SpringOut, 450}};
  for (Row r : rows) {
    EXPECT_EQ(motion::duration_ms_for(r.kind), r.ms);
    EXPECT_EQ(motion::duration_for(r.kind), std::chrono::milliseconds(r.ms));
    EXPECT_EQ(motion::duration_ms_f64(r.kind), double(r.ms));
  }
  motion::REDUCED = true;
  for (Row r : rows) {
    EXPECT_EQ(motion::duration_ms_for(r.kind), 0u);
    EXPECT_EQ(motion::duration_for(r.kind), 0ns);
  }

  struct Probe {
    std::optional<std::string> value;
    bool frozen;
  };
  for (const Probe& p : {Probe{"0", true}, Probe{"00", false}, Probe{"false", false}, Probe{"", false},
                         Probe{" 0", false}, Probe{std::nullopt, false}}) {
    EXPECT_EQ(motion::motion_frozen::frozen_from(p.value), p.frozen) << p.value.value_or("<unset>");
  }
}

TEST(Motion, EaseInOutAndTheLastTickLandsExactlyOnTarget) {
  EXPECT_EQ(motion::ease(0), 0);
  EXPECT_EQ(motion::ease(0.25), 0.125);
  EXPECT_EQ(motion::ease(0.5), 0.5);
  EXPECT_EQ(motion::ease(1), 1);

  Reduced off(false);
  FakePlatform sys;
  auto& w = sys.add_window("bkl-sticky-a");
  NRect from{0, 0, 100, 100}, to{200, 40, 300, 100};
  motion::animate_window_props(sys, w.id, from, to, MotionKind::PanelSlide, 1, 0);  // 300 ms
  ASSERT_EQ(sys.timer_count(), 1u);
  sys.advance(75ms);  // t = 0.25
  sys.fire_timers();
  EXPECT_EQ(w.frame, (NRect{25, 5, 125, 100}));
  EXPECT_EQ(w.alpha, 0.875);
  sys.advance(75ms);  // t = 0.5
  sys.fire_timers();
  EXPECT_EQ(w.frame, (NRect{100, 20, 200, 100}));
  sys.advance(149ms);
  sys.fire_timers();
  EXPECT_EQ(sys.timer_count(), 1u) << "still running short of the duration";
  sys.advance(5ms);  // past the end: clamped
  sys.fire_timers();
  EXPECT_EQ(w.frame, to);
  EXPECT_EQ(w.alpha, 0);
  EXPECT_EQ(sys.timer_count(), 0u) << "the tick that reaches the end stops the timer";
}

TEST(Motion, SpringInFlipsTopLeftFramesAndAnimatesEveryWindowOfTheTitle) {
  Reduced off(false);
  FakePlatform sys;
  sys.set_screens({PRIMARY});
  auto& a = sys.add_window("bkl-sticky-a");
  auto& twin = sys.add_window("bkl-sticky-a");
  sys.add_window("bkl-sticky-b");

  EXPECT_TRUE(motion::spring_in_by_title(sys, "bkl-sticky-a", {100, 50, 200, 150}, MotionKind::SpringIn, 0, 20));
  // Top-left (100, 70) of height 150 under H = 800: native y = 800 - 70 - 150.
  EXPECT_EQ(count_lines(sys.log, fmt::format("set_frame #{} 100 580 200 150", a.id)), 1);
  EXPECT_EQ(count_lines(sys.log, fmt::format("set_frame #{} 100 580 200 150", twin.id)), 1);
  EXPECT_EQ(a.alpha, 0);
  EXPECT_EQ(sys.timer_count(), 2u);
  sys.advance(400ms);
  sys.fire_timers();
  EXPECT_EQ(a.frame, (NRect{100, 600, 200, 150}));
  EXPECT_EQ(twin.frame, a.frame);
  EXPECT_EQ(a.alpha, 1);
  EXPECT_FALSE(motion::spring_in_by_title(sys, "bkl-sticky-z", {0, 0, 1, 1}, MotionKind::SpringIn, 0, 0));

  // With no screen the flip uses the window's own top edge.
  FakePlatform bare;
  auto& w = bare.add_window("bkl-edgeboard");
  w.frame = {0, 300, 50, 100};  // top edge 400
  EXPECT_TRUE(motion::reset_window_by_title(bare, "bkl-edgeboard", {10, 20, 30, 40}, 1));
  EXPECT_EQ(w.frame, (NRect{10, 340, 30, 40}));
}

TEST(Motion, AnimateFrameNeverWritesAlphaEvenMidFade) {
  Reduced off(false);
  FakePlatform sys;
  sys.set_screens({PRIMARY});
  auto& w = sys.add_window("bkl-edgeboard");
  w.frame = {996, 170, 4, 460};
  w.alpha = 0.4;  // half way through a fade
  EXPECT_TRUE(motion::animate_frame_by_title(sys, "bkl-edgeboard", MotionKind::PanelSlide, 660, 170, 340, 460));
  for (int i = 0; i < 20; ++i) {
    sys.advance(16ms);
    sys.fire_timers();
  }
  EXPECT_EQ(w.frame, (NRect{660, 170, 340, 460}));
  EXPECT_EQ(sys.timer_count(), 0u);
  EXPECT_EQ(count_lines(sys.log, "set_alpha"), 0);
  EXPECT_EQ(w.alpha, 0.4);
}

// The edge panel's slides on a 1000 x 800 screen: the strip (996, 170, 4 x 460 from the top-left;
// native y 170) to the open panel (660, 170, 340 x 460) and back. Every frame between is at the open
// size; the strip's size holds only while the window has not moved, and comes back with the last
// step, so that the window never grows or shrinks where it stands.
TEST(Motion, PanelSlidesAtTheLargerSizeAndGrowsOnlyWithAMove) {
  Reduced off(false);
  const NRect strip{996, 170, 4, 460}, open{660, 170, 340, 460};
  struct Row {
    NRect from, to;
    double k;
    NRect want;
  };
  const Row rows[] = {
      {strip, open, 0, strip},
      {strip, open, 0.001, strip},  // 0.3 px: still where it stood, so still the strip
      {strip, open, 0.01, {992.64, 170, 340, 460}},
      {strip, open, 0.5, {828, 170, 340, 460}},
      {strip, open, 1, open},
      {open, strip, 0.001, open},
      {open, strip, 0.99, {992.64, 170, 340, 460}},
      {open, strip, 1, strip},
      // A window that also moves up: its top edge slides, its bottom follows the larger height.
      {{0, 100, 10, 10}, {0, 0, 20, 100}, 0.5, {0, 5, 20, 100}},
  };
  for (const Row& r : rows) {
    const NRect got = motion::slide_step(r.from, r.to, r.k);
    EXPECT_NEAR(got.x, r.want.x, 1e-9) << r.k;
    EXPECT_NEAR(got.y, r.want.y, 1e-9) << r.k;
    EXPECT_EQ(got.w, r.want.w) << r.k;
    EXPECT_EQ(got.h, r.want.h) << r.k;
  }

  // Driven by the timer: a few milliseconds in, the window has not moved and keeps the strip's
  // size; the first step that moves it gives it its open size; the last lands on the open panel.
  FakePlatform sys;
  sys.set_screens({PRIMARY});
  auto& w = sys.add_window("bkl-edgeboard");
  w.frame = strip;
  w.alpha = 0.4;
  EXPECT_TRUE(motion::slide_frame_by_title(sys, "bkl-edgeboard", MotionKind::PanelSlide, 660, 170, 340, 460));
  sys.advance(3ms);
  sys.fire_timers();
  EXPECT_EQ(w.frame, strip);
  sys.advance(13ms);
  sys.fire_timers();
  EXPECT_LT(w.frame.x, 995.5);
  EXPECT_EQ(w.frame.w, 340);
  for (int i = 0; i < 20; ++i) {
    sys.advance(16ms);
    sys.fire_timers();
  }
  EXPECT_EQ(w.frame, open);
  EXPECT_EQ(sys.timer_count(), 0u);
  EXPECT_EQ(count_lines(sys.log, "set_alpha"), 0);

  // Ended at once a step short of its end, a slide lands on its last frame and takes no step
  // after; a later slide stops the one before it.
  w.frame = open;
  EXPECT_TRUE(motion::slide_frame_by_title(sys, "bkl-edgeboard", MotionKind::PanelSlide, 996, 170, 4, 460));
  sys.advance(290ms);
  sys.fire_timers();
  EXPECT_EQ(w.frame.w, 340);
  EXPECT_TRUE(motion::finish_slide_by_title(sys, "bkl-edgeboard"));
  EXPECT_EQ(w.frame, strip);
  sys.clear_log();
  sys.advance(5ms);
  sys.fire_timers();
  EXPECT_TRUE(sys.log.empty());
  EXPECT_EQ(sys.timer_count(), 0u);
  EXPECT_TRUE(motion::finish_slide_by_title(sys, "bkl-edgeboard"));
  EXPECT_TRUE(sys.log.empty()) << "no slide left to end";
  EXPECT_TRUE(motion::slide_frame_by_title(sys, "bkl-edgeboard", MotionKind::PanelSlide, 660, 170, 340, 460));
  sys.advance(100ms);
  sys.fire_timers();
  EXPECT_TRUE(motion::slide_frame_by_title(sys, "bkl-edgeboard", MotionKind::PanelSlide, 996, 170, 4, 460));
  sys.advance(400ms);
  sys.fire_timers();
  EXPECT_EQ(w.frame, strip) << "the first slide took no step after the second began";
  EXPECT_EQ(sys.timer_count(), 0u);

  // With motion off the window goes to the end in one change.
  Reduced on(true);
  sys.clear_log();
  EXPECT_TRUE(motion::slide_frame_by_title(sys, "bkl-edgeboard", MotionKind::PanelSlide, 996, 170, 4, 460));
  EXPECT_EQ(sys.log, (std::vector<std::string>{fmt::format("set_frame #{} 996 170 4 460", w.id)}));
  EXPECT_EQ(sys.timer_count(), 0u);
}

TEST(Motion, ReducedMotionJumpsToTheEnd) {
  Reduced on(true);
  FakePlatform sys;
  sys.set_screens({PRIMARY});
  auto& w = sys.add_window("bkl-sticky-a");
  EXPECT_TRUE(motion::spring_in_by_title(sys, "bkl-sticky-a", {0, 0, 10, 10}, MotionKind::SpringIn, 0, 20));
  EXPECT_FALSE(motion::spring_out_by_title(sys, "bkl-sticky-a", {0, 0, 10, 10}, MotionKind::SpringOut, 0, 20));
  EXPECT_TRUE(sys.log.empty()) << "neither touches the window";
  EXPECT_EQ(sys.reads("app_windows"), 0);

  motion::animate_window_props(sys, w.id, {0, 0, 1, 1}, {5, 6, 7, 8}, MotionKind::Fast, 0.5, 0.5);
  EXPECT_EQ(sys.log, (std::vector<std::string>{fmt::format("set_frame #{} 5 6 7 8", w.id)})) << "alpha unchanged";
  sys.clear_log();
  motion::animate_window_props(sys, w.id, {0, 0, 1, 1}, {5, 6, 7, 8}, MotionKind::Fast, 1, 0);
  EXPECT_EQ(count_lines(sys.log, "set_alpha"), 1);
  EXPECT_EQ(sys.timer_count(), 0u);
}

TEST(Motion, InstallReadsTheSettingAndFollowsItsChanges) {
  Reduced off(false);
  FakePlatform sys;
  sys.set_reduce_motion(true, false);
  std::atomic<bool> installed{false};
  motion::install(sys, installed);
  EXPECT_TRUE(motion::REDUCED);
  sys.set_reduce_motion(false, true);
  EXPECT_FALSE(motion::REDUCED);
  motion::install(sys, installed);
  sys.set_reduce_motion(true, false);
  EXPECT_FALSE(motion::REDUCED) << "a second install neither re-reads nor adds an observer";
}

// Sticker motion: spawns, spring-ins, spring-outs and their cancellation, through the shell's
// actions, the close command and the frame loop, with the window services faked.
#include <gtest/gtest.h>

#include <algorithm>

#include "bkl_app/stickers/actions.hpp"
#include "bkl_app/dispatch/dispatch.hpp"
#include "bkl_app/frame.hpp"
#include "bkl_app/stickers/sticker_motion.hpp"
#include "bkl_sys/system/fake.hpp"
#include "bkl_ui/look/motion.hpp"
#include "bkl_ui/sticker_chrome/sticker_window.hpp"
#include "fake_world.hpp"

namespace bkl_app {
namespace {

using namespace std::chrono_literals;
using bkl_sys::system::FakePlatform;
using bkl_ui::state::UiCmd;
using sticker_motion::StickerMotion;
using testing::AppTest;

TEST(StickerMotionRecords, SpawnAgeExitArmingAndCancellation) {
  StickerMotion m = StickerMotion::create();
  Instant t0{std::chrono::hours(5)};
  // A spawn record holds its time and an optional position.
  m.spawns["a"] = {t0, std::nullopt};
  m.spawns["b"] = {t0, bkl_gui::Pos2{1, 2}};
  // Taken once; too old gives nothing but is removed all the same.
  EXPECT_TRUE(m.take_spawn("a", t0 + 1500ms, sticker_motion::SPAWN_MAX_AGE));
  EXPECT_FALSE(m.take_spawn("a", t0, sticker_motion::SPAWN_MAX_AGE));
  // At 1501 ms the spawn of "b" is refused, yet it is removed as well, which leaves spawns empty.
  EXPECT_FALSE(m.take_spawn("b", t0 + 1501ms, sticker_motion::SPAWN_MAX_AGE));
  EXPECT_TRUE(m.spawns.empty());

  EXPECT_TRUE(m.arm_exit("a", t0, 450));
  // A second arm for a sticker already exiting returns false and keeps the first start and
  // duration.
  EXPECT_FALSE(m.arm_exit("a", t0 + 100ms, 999));
  EXPECT_EQ(m.exiting.at("a").started, t0);
  EXPECT_EQ(m.exiting.at("a").duration_ms, 450u);

  m.spawns["a"] = {t0, {}};
  m.springing["a"] = {t0, 10};
  m.springing["b"] = {t0, 10};
  // cancel_all_for removes every record of "a", whether spawn, exit or spring, and leaves the
  // spring of "b".
  m.cancel_all_for("a");
  EXPECT_TRUE(m.spawns.empty() && m.exiting.empty());
  EXPECT_EQ(m.springing.size(), 1u);
  m.clear_all();
  EXPECT_TRUE(m.springing.empty());
}

// The offset has length 12 and points from the centre toward the pointer. With no pointer, or a
// pointer half a pixel from the centre, it points down. At (230, 190) the direction is (30, 40),
// of length 50, and scaled to 12 it becomes (7.2, 9.6).
TEST(StickerMotionRecords, SpringOffsetPointsTowardThePointer) {
  bkl_gui::Pos2 pos{100, 100};
  bkl_gui::Vec2 size{200, 100};  // centre (200, 150)
  struct Case {
    std::optional<bkl_gui::Pos2> pointer;
    bkl_gui::Vec2 want;
  };
  for (const auto& c : std::vector<Case>{{std::nullopt, {0, 12}},
                                         {bkl_gui::Pos2{200.5f, 150}, {0, 12}},
                                         {bkl_gui::Pos2{300, 150}, {12, 0}},
                                         {bkl_gui::Pos2{200, 50}, {0, -12}},
                                         {bkl_gui::Pos2{230, 190}, {7.2f, 9.6f}}}) {
    auto off = sticker_motion::spring_offset(pos, size, c.pointer);
    EXPECT_NEAR(off.x, c.want.x, 1e-4);
    EXPECT_NEAR(off.y, c.want.y, 1e-4);
  }
}

// The fixture runs motion against the fake platform. Every animation's duration is spring_ms, and
// setting it to 0 turns animation off.
class Motion : public AppTest {
 protected:
  FakePlatform sys;
  uint32_t spring_ms{450};
  std::unique_ptr<app::App> a;

  void SetUp() override {
    AppTest::SetUp();
    // The in-flight marks are cleared in both SetUp and TearDown, because they are read through
    // free functions and so outlive a fixture.
    bkl_ui::motion::spring_flight_clear();
    write("a.md", note_md("aaa", "A"));
    write("b.md", note_md("bbb", "B"));
    a = make();
    a->sys = &sys;
    a->ports.duration_ms = [this](std::string_view) { return spring_ms; };
  }
  void TearDown() override { bkl_ui::motion::spring_flight_clear(); }
  // The motion code sees a fake window titled for the sticker as that sticker's window.
  bkl_sys::system::FakeWindow& window_for(std::string_view id) {
    return sys.add_window(bkl_ui::sticker_window::id_title(id));
  }
  void close(const std::string& id) { dispatch::apply_cmd(*a, UiCmd{UiCmd::CloseSticker{id}}); }
  // The focus cell is read under its own mutex.
  std::optional<std::pair<std::string, double>> edit_focus() const {
    std::lock_guard lock(a->stickers.handles.edit_focus->mu);
    return a->stickers.handles.edit_focus->focus;
  }
  // Counts the fake platform's log lines that start with prefix.
  size_t logged(std::string_view prefix) const {
    return size_t(std::count_if(sys.log.begin(), sys.log.end(), [&](const std::string& l) { return l.starts_with(prefix); }));
  }
};

TEST_F(Motion, AUserOpenedStickerSpringsInOnceItsWindowExists) {
  // A user-opened float records a spawn and gives the sticker the edit focus.
  app::float_note(*a, "aaa", true);
  // The focus goes to the cell the sticker pass reads (at GUI time 0: no GUI in this test).
  EXPECT_EQ(edit_focus(), (std::optional<std::pair<std::string, double>>{{"aaa", 0.0}}));
  ASSERT_TRUE(a->stickers.motion.spawns.contains("aaa"));
  // A second float before the window exists records no second spawn, only another raise.
  world.advance(100ms);
  app::float_note(*a, "aaa", true);
  // The first spawn time stays, but the second float still queues another raise.
  EXPECT_EQ(a->stickers.motion.spawns.at("aaa").at, world.t - 100ms);
  EXPECT_EQ(a->stickers.front_queue.size(), 2u);

  // No window yet: the requests wait.
  frame::step_raise_requests(a->stickers, a->sys, a->ports);
  EXPECT_EQ(a->stickers.front_queue.size(), 2u);
  EXPECT_TRUE(a->stickers.motion.springing.empty());

  window_for("aaa");
  // With the window present, both raises are served, the spawn is taken and the spring starts.
  frame::step_raise_requests(a->stickers, a->sys, a->ports);
  EXPECT_TRUE(a->stickers.front_queue.empty());
  ASSERT_TRUE(a->stickers.motion.springing.contains("aaa"));
  EXPECT_TRUE(bkl_ui::motion::spring_in_flight("aaa"));
  EXPECT_FALSE(a->stickers.motion.spawns.contains("aaa"));

  // The spring ends after its duration: the mark goes and the window is put on its frame.
  sys.clear_log();
  // At 449 ms the spring is still running; it ends at exactly spring_ms, and one set_alpha puts
  // the window back.
  world.advance(449ms);
  frame::step_raise_requests(a->stickers, a->sys, a->ports);
  EXPECT_TRUE(a->stickers.motion.springing.contains("aaa"));
  world.advance(1ms);
  frame::step_raise_requests(a->stickers, a->sys, a->ports);
  EXPECT_TRUE(a->stickers.motion.springing.empty());
  EXPECT_FALSE(bkl_ui::motion::spring_in_flight("aaa"));
  EXPECT_EQ(logged("set_alpha"), 1u);
}

TEST_F(Motion, NoSpawnForAStartupFloatOrWithReducedMotion) {
  // A float that was not asked for by the user gets no edit focus.
  app::float_note(*a, "aaa", false);
  EXPECT_FALSE(edit_focus());
  // A zero duration records no spawn, but both stickers are still floated.
  spring_ms = 0;
  app::float_note(*a, "bbb", true);
  EXPECT_TRUE(a->stickers.motion.spawns.empty());
  EXPECT_EQ(a->stickers.frames.size(), 2u);
}

TEST_F(Motion, StaleRequestsAndSpawnsAreDropped) {
  app::float_note(*a, "aaa", true);
  // A window that appears 1501 ms after the float is too late for the spring, and its raise
  // request is dropped.
  world.advance(1501ms);
  window_for("aaa");
  frame::step_raise_requests(a->stickers, a->sys, a->ports);
  EXPECT_TRUE(a->stickers.front_queue.empty());
  EXPECT_TRUE(a->stickers.motion.springing.empty());
  world.advance(1500ms);
  frame::step_raise_requests(a->stickers, a->sys, a->ports);
  EXPECT_TRUE(a->stickers.motion.spawns.empty());
}

TEST_F(Motion, ClosingSpringsOutOnceAndTearsDownWhenTheExitEnds) {
  app::float_note(*a, "aaa", false);
  window_for("aaa");
  a->stickers.layout_dirty = false;
  close("aaa");
  // The second close finds the exit already armed, so only one timer exists.
  close("aaa");  // the second close of the same frame changes nothing
  ASSERT_TRUE(a->stickers.motion.exiting.contains("aaa"));
  EXPECT_EQ(sys.timer_count(), 1u);
  EXPECT_TRUE(bkl_ui::motion::spring_in_flight("aaa"));
  EXPECT_EQ(a->stickers.frames.size(), 1u);

  world.advance(449ms);
  frame::step_raise_requests(a->stickers, a->sys, a->ports);
  EXPECT_EQ(a->stickers.frames.size(), 1u);
  world.advance(1ms);
  // At 450 ms the exit ends: the sticker's frame is torn down and the layout is marked for saving.
  frame::step_raise_requests(a->stickers, a->sys, a->ports);
  EXPECT_TRUE(a->stickers.frames.empty());
  EXPECT_TRUE(a->stickers.layout_dirty);
  EXPECT_TRUE(a->stickers.motion.exiting.empty());
  EXPECT_FALSE(bkl_ui::motion::spring_in_flight("aaa"));
}

TEST_F(Motion, ClosingWithoutAnimationTearsDownAtOnce) {
  struct Case {
    const char* name;
    uint32_t ms;
    bool window;
  };
  // With a zero duration, or with no window to animate, close tears down at once.
  for (const auto& c : {Case{"zero duration", 0, true}, Case{"no window", 450, false}}) {
    SCOPED_TRACE(c.name);
    spring_ms = c.ms;
    app::float_note(*a, "bbb", false);
    if (c.window) window_for("bbb");
    close("bbb");
    EXPECT_TRUE(a->stickers.frames.empty());
    EXPECT_TRUE(a->stickers.motion.exiting.empty());
    // The fake windows are cleared so that the next case floats "bbb" without one.
    sys.windows().clear();
  }
}

TEST_F(Motion, ReFloatingDuringTheExitKeepsTheStickerWhole) {
  app::float_note(*a, "aaa", false);
  a->stickers.frames[0].pos = {300, 200};
  auto& w = window_for("aaa");
  close("aaa");
  ASSERT_TRUE(a->stickers.motion.exiting.contains("aaa"));
  w.alpha = 0.3;
  sys.clear_log();
  a->stickers.layout_dirty = false;
  // Floating again during the exit cancels it and restores the window's alpha and frame. The
  // stored position is kept and the layout is not marked.
  app::float_note(*a, "aaa", true);
  EXPECT_TRUE(a->stickers.motion.exiting.empty());
  EXPECT_FALSE(bkl_ui::motion::spring_in_flight("aaa"));
  EXPECT_EQ(w.alpha, 1.0);
  EXPECT_EQ(w.frame.w, 380);
  EXPECT_FALSE(a->stickers.layout_dirty);
  ASSERT_EQ(a->stickers.frames.size(), 1u);
  EXPECT_EQ(a->stickers.frames[0].pos, (bkl_gui::Pos2{300, 200}));
  // Long after the exit would have ended the sticker is still there.
  world.advance(2s);
  // Well past when the cancelled exit would have ended, no teardown fires.
  frame::step_raise_requests(a->stickers, a->sys, a->ports);
  EXPECT_EQ(a->stickers.frames.size(), 1u);
}

TEST_F(Motion, DeletingANoteDropsItsAnimationRecords) {
  app::float_note(*a, "aaa", false);
  window_for("aaa");
  close("aaa");
  // Deleting the note drops its exit record and in-flight mark along with the sticker.
  dispatch::apply_cmd(*a, UiCmd{UiCmd::DeleteNote{"aaa"}});
  EXPECT_TRUE(a->stickers.motion.exiting.empty());
  EXPECT_FALSE(bkl_ui::motion::spring_in_flight("aaa"));
  EXPECT_TRUE(a->stickers.frames.empty());
}

TEST_F(Motion, ClosingQuickCaptureDemotesUnlessSettingsIsOpen) {
  a->windows.quick_open = true;
  a->windows.quick_promoted = true;
  a->windows.settings_open = true;
  // With settings open, closing quick capture clears its flags but leaves the activation policy
  // alone.
  app::close_quick(*a);
  EXPECT_EQ(logged("set_activation_policy"), 0u);
  EXPECT_FALSE(a->windows.quick_promoted);
  EXPECT_FALSE(a->windows.quick_open);

  a->windows.quick_promoted = true;
  a->windows.settings_open = false;
  // With settings closed, exactly one policy change is logged.
  app::close_quick(*a);
  EXPECT_EQ(logged("set_activation_policy 1"), 1u);
}

TEST_F(Motion, TearingDownAnUnknownStickerStillMarksTheLayout) {
  a->stickers.layout_dirty = false;
  // Even an id with no sticker marks the layout.
  app::teardown_float_view(a->stickers, "nobody");
  EXPECT_TRUE(a->stickers.layout_dirty);
}

}  // namespace
}  // namespace bkl_app

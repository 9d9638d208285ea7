#include <gtest/gtest.h>

#include <chrono>

#include "bkl_test/env.hpp"
#include "bkl_ui/board/edge_board.hpp"

namespace {

using namespace bkl_ui::edge_board;
using namespace std::chrono_literals;
using bkl_gui::Pos2;
using bkl_gui::Vec2;
using K = EdgeAction::Kind;

const MonitorRect SCREEN{0, 0, 1280, 800};
const MonitorRect LEFT_SCREEN{-1920, 0, 1920, 1080};

class EdgeBoard : public ::testing::Test {
 protected:
  void SetUp() override {
    PANEL_DUR_MS.store(300);
    CURSOR_ON_BOARD.store(false);
    DISMISS_ASKED.store(false);
  }
  void TearDown() override { SetUp(); }

  EdgeInput at_edge(MonitorRect m = SCREEN) { return {.monitor = m, .at_edge = true}; }
  EdgeInput away() { return {}; }

  // Opens the panel and lets the slide finish.
  void open_settled() {
    ASSERT_EQ(edge.poll(t, at_edge()).kind, K::Show);
    t += 300ms;
    ASSERT_EQ(edge.poll(t, at_edge()).kind, K::SlideDone);
    ASSERT_TRUE(edge.open);
  }

  Edge edge{};
  bkl_gui::Instant t{std::chrono::seconds(1000)};
};

TEST_F(EdgeBoard, OpensOnTheHitScreenAndCollapsesToItsEdgeAfterThePointerIsAwayFor300ms) {
  auto show = edge.poll(t, at_edge());
  EXPECT_EQ(show, (EdgeAction{K::Show, Pos2{1280 - 340 - 10, 170}, Vec2{340, 460}}));
  // Input is not looked at while the slide runs.
  EXPECT_EQ(edge.poll(t + 299ms, away()).kind, K::Idle);
  t += 300ms;
  EXPECT_EQ(edge.poll(t, away()).kind, K::SlideDone);
  EXPECT_TRUE(edge.open);

  // Away for 299 ms and back: stays open, and the away clock starts again.
  EXPECT_EQ(edge.poll(t, away()).kind, K::Idle);
  EXPECT_EQ(edge.poll(t + 299ms, away()).kind, K::Idle);
  EXPECT_EQ(edge.poll(t + 299ms, at_edge()).kind, K::Idle);
  t += 400ms;
  EXPECT_EQ(edge.poll(t, away()).kind, K::Idle);
  // Moved to another screen meanwhile: it still collapses where it opened.
  EdgeInput elsewhere{.primary = LEFT_SCREEN};
  auto collapse = edge.poll(t + 300ms, elsewhere);
  EXPECT_EQ(collapse, (EdgeAction{K::Collapse, Pos2{1276, 170}, Vec2{4, 460}}));
  // A hover during the closing slide does not reverse it; the next frame after it opens again.
  EXPECT_EQ(edge.poll(t + 400ms, at_edge()).kind, K::Idle);
  CURSOR_ON_BOARD.store(true);
  EXPECT_EQ(edge.poll(t + 600ms, at_edge()).kind, K::SlideDone);
  EXPECT_FALSE(edge.open);
  EXPECT_FALSE(edge.monitor);
  EXPECT_FALSE(CURSOR_ON_BOARD.load());
  EXPECT_EQ(edge.poll(t + 616ms, at_edge(LEFT_SCREEN)).pos, (Pos2{-1920 + 1920 - 350, 310}));
}

TEST_F(EdgeBoard, KeepOpenForcedAndThePointerOnTheBoardEachHoldThePanel) {
  open_settled();
  for (auto in : {EdgeInput{.keep_open = true}, EdgeInput{.forced = true}}) {
    EXPECT_EQ(edge.poll(t + 10s, in).kind, K::Idle);
    t += 10s;
  }
  CURSOR_ON_BOARD.store(true);
  EXPECT_EQ(edge.poll(t + 10s, away()).kind, K::Idle);
  CURSOR_ON_BOARD.store(false);
  EXPECT_EQ(edge.poll(t + 10s, away()).kind, K::Idle);
  EXPECT_EQ(edge.poll(t + 10s + 300ms, away()).kind, K::Collapse);
}

// The board window may still take the pointer for on it when a window manager let go of it off
// the board after a gesture of its own: where the server has the pointer settles it.
TEST_F(EdgeBoard, APointerTheServerHasOffTheOpenBoardLetsItFold) {
  open_settled();
  CURSOR_ON_BOARD.store(true);
  const Pos2 on{1280 - 340 - 10 + 100, 170 + 300}, off{600, 700};
  EXPECT_EQ(edge.poll(t + 1s, EdgeInput{.pointer = on}).kind, K::Idle);
  EXPECT_EQ(edge.poll(t + 2s, EdgeInput{.pointer = on}).kind, K::Idle);
  EXPECT_EQ(edge.poll(t + 3s, EdgeInput{.pointer = off}).kind, K::Idle);
  EXPECT_EQ(edge.poll(t + 3s + 300ms, EdgeInput{.pointer = off}).kind, K::Collapse);
}

// A toast opens the collapsed panel with no pointer near it and holds it while it shows; once it
// has gone the panel collapses like any other, unless the pointer is on it.
TEST_F(EdgeBoard, AToastOpensThePanelAndHoldsItWhileItShows) {
  const EdgeInput toast{.toast = true, .primary = SCREEN};
  EXPECT_EQ(edge.poll(t, toast), (EdgeAction{K::Show, Pos2{1280 - 340 - 10, 170}, Vec2{340, 460}}));
  t += 300ms;
  EXPECT_EQ(edge.poll(t, toast).kind, K::SlideDone);
  EXPECT_EQ(edge.poll(t + 5s, toast).kind, K::Idle);
  t += 5s;
  CURSOR_ON_BOARD.store(true);
  EXPECT_EQ(edge.poll(t + 1s, away()).kind, K::Idle);
  CURSOR_ON_BOARD.store(false);
  EXPECT_EQ(edge.poll(t + 1s, away()).kind, K::Idle);
  EXPECT_EQ(edge.poll(t + 1s + 300ms, away()).kind, K::Collapse);
}

TEST_F(EdgeBoard, ReducedMotionEndsTheSlideOnTheNextPoll) {
  set_panel_slide_duration(0ns);
  EXPECT_EQ(edge.poll(t, at_edge()).kind, K::Show);
  EXPECT_EQ(edge.poll(t, at_edge()).kind, K::SlideDone);
  set_panel_slide_duration(std::chrono::nanoseconds(300'999'999));
  EXPECT_EQ(PANEL_DUR_MS.load(), 300u);
}

TEST_F(EdgeBoard, WithoutAHitScreenItUsesThePrimaryUsableAreaElseTheFixedPlace) {
  EdgeInput forced{.forced = true};
  EXPECT_EQ(edge.poll(t, forced).pos, (Pos2{1570, 310}));
  Edge other;
  EdgeInput with_primary{.forced = true, .primary = MonitorRect{0, 24, 1366, 744}};
  EXPECT_EQ(other.poll(t, with_primary).pos, (Pos2{1366 - 350, 24 + 142}));
}

TEST_F(EdgeBoard, AShowRequestHoldsThePanelUntilThePointerHasBeenOnIt) {
  edge.hold_open();
  auto show = edge.poll(t, away());
  EXPECT_EQ(show.kind, K::Show);
  t += 300ms;
  EXPECT_EQ(edge.poll(t, away()).kind, K::SlideDone);
  // Nobody came near it for a minute: it stays.
  EXPECT_EQ(edge.poll(t + 60s, away()).kind, K::Idle);
  t += 60s;
  CURSOR_ON_BOARD.store(true);
  EXPECT_EQ(edge.poll(t, away()).kind, K::Idle);
  CURSOR_ON_BOARD.store(false);
  EXPECT_EQ(edge.poll(t, away()).kind, K::Idle);
  EXPECT_EQ(edge.poll(t + 300ms, away()).kind, K::Collapse);
}

TEST_F(EdgeBoard, EscapeOnTheBoardReleasesAShowRequest) {
  edge.hold_open();
  edge.poll(t, away());
  t += 300ms;
  edge.poll(t, away());
  DISMISS_ASKED.store(true);
  EXPECT_EQ(edge.poll(t, away()).kind, K::Idle);
  EXPECT_EQ(edge.poll(t + 300ms, away()).kind, K::Collapse);
}

TEST_F(EdgeBoard, TheWindowDescriptionFollowsTheStateAndTheProbe) {
  auto closed = edge.builder_for(SCREEN);
  EXPECT_EQ(closed.title, "bkl-edgeboard");
  EXPECT_EQ(closed.position, (Pos2{1276, 170}));
  EXPECT_EQ(closed.inner_size, (Vec2{4, 460}));
  EXPECT_EQ(closed.active, false);
  EXPECT_EQ(closed.decorations, false);
  EXPECT_EQ(closed.transparent, true);
  EXPECT_EQ(closed.window_level, bkl_gui::WindowLevel::AlwaysOnTop);
  EXPECT_EQ(closed.resizable, true) << "its size is the slide's to change, not held by size hints";
  // While the panel slides open, its place and its size are the slide's, which gives it its open
  // size together with its first move.
  ASSERT_EQ(edge.poll(t, at_edge()).kind, K::Show);
  EXPECT_EQ(edge.builder_for(SCREEN).inner_size, std::nullopt);
  EXPECT_EQ(edge.builder_for(SCREEN).position, std::nullopt);
  ASSERT_EQ(edge.poll(t + 300ms, at_edge()).kind, K::SlideDone);
  EXPECT_EQ(edge.builder_for(SCREEN).inner_size, (Vec2{340, 460}));
  EXPECT_EQ(edge.builder_for(SCREEN).position, (Pos2{930, 170}));
  // Closing, it keeps the open place until the slide to the strip is over.
  ASSERT_EQ(edge.poll(t + 1s, away()).kind, K::Idle);
  ASSERT_EQ(edge.poll(t + 1300ms, away()).kind, K::Collapse);
  EXPECT_EQ(edge.builder_for(SCREEN).inner_size, (Vec2{340, 460}));
  ASSERT_EQ(edge.poll(t + 1600ms, away()).kind, K::SlideDone);
  EXPECT_EQ(edge.builder_for(SCREEN).inner_size, (Vec2{4, 460}));
  open_settled();
  EXPECT_EQ(edge.builder_for(SCREEN).inner_size, (Vec2{340, 460}));
  EXPECT_EQ(edge.builder_for(std::nullopt).position, (Pos2{1570, 310}));
  bkl_test::EnvGuard at("BKL_EDGE_AT", "100, 200");
  EXPECT_EQ(edge.builder_for(SCREEN).position, (Pos2{100, 200}));
}

}  // namespace

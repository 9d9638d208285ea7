// The sticker pass and its body through the headless harness, and the resize tracker's table.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <cmath>

#include "bkl_core/clock.hpp"
#include "bkl_gui/harness.hpp"
#include "bkl_test/temp_vault.hpp"
#include "bkl_ui/look/theme.hpp"
#include "bkl_ui/sticker_chrome/resize_tracker.hpp"
#include "bkl_ui/sticker_chrome/sticker_body.hpp"
#include "bkl_ui/sticker_chrome/sticker_pass.hpp"

namespace {

using namespace bkl_gui;
using namespace bkl_ui::sticker_chrome;
using bkl_core::clock::ManualClock;
using bkl_core::datetime::LocalDateTime;
using bkl_ui::state::UiCmd;
using std::chrono::milliseconds;

// A fixed Unix second used both as the manual clock's start and as the base of every due time, so
// each due time is an offset from "now".
constexpr int64_t T0 = 1'777'777'777;
constexpr int64_t DAY = 86'400;

// A fixed base instant plus an offset, so the resize tests can state burst times as plain
// milliseconds.
Instant at_ms(int64_t ms) { return Instant(std::chrono::seconds(1000)) + milliseconds(ms); }

// --- Resize tracker -----------------------------------------------------------------------------

ResizeInput readback(Vec2 inner, Vec2 stored, int64_t now_ms) {
  // A read-back of the window's inner size against the size the shell has stored. Fields left
  // unset keep their defaults: no live resize, no burst, no drag in flight and no floor.
  ResizeInput in;
  in.id = "n1";
  in.inner = inner;
  in.stored = stored;
  in.now = at_ms(now_ms);
  return in;
}

TEST(ResizeTracker, AWindowSystemBurstSettlesIntoOneManualHeight) {
  struct Case {
    const char* name;
    bool live;
    int64_t settle_at_ms;  // the first unchanged frame
    bool settles;
  };
  // Here, 300 ms is inside the 700 ms burst window and 701 ms is just past it. A live resize
  // settles only after the window ends, but a finished resize settles at once, even at 100 ms. A
  // burst unchanged for over 2 s is dropped with no command, as the check on `burst` in the
  // else-branch shows.
  for (const Case& c : {Case{"live resize, still inside the window", true, 300, false},
                        Case{"live resize, window passed", true, 701, true},
                        Case{"live resize over", false, 100, true},
                        Case{"burst older than 2 s", false, 2'100, false}}) {
    SCOPED_TRACE(c.name);
    // The edge dragged: 320 -> 400, then the shell stores the new height.
    ResizeInput first = readback({380, 400}, {380, 320}, 0);
    first.os_live_resize = true;
    ResizeOutcome o1 = resize_step(first);
    ASSERT_EQ(o1.cmds, (std::vector<UiCmd>{UiCmd::SetSize{"n1", 380, 400}}));
    ASSERT_TRUE(o1.burst);
    // The burst deadline is 700 ms after its start, and the cases above turn on that figure.
    EXPECT_EQ(o1.burst->deadline - o1.burst->start, milliseconds(700));

    // The shell has now stored 400, so this frame shows no change and can only settle or keep
    // waiting.
    ResizeInput next = readback({380, 400}, {380, 400}, c.settle_at_ms);
    next.os_live_resize = c.live;
    next.burst = o1.burst;
    ResizeOutcome o2 = resize_step(next);
    if (c.settles) {
      EXPECT_EQ(o2.cmds, (std::vector<UiCmd>{UiCmd::SetManualH{"n1", 400}}));
      EXPECT_FALSE(o2.burst);
    } else {
      EXPECT_TRUE(o2.cmds.empty());
      EXPECT_EQ(o2.burst.has_value(), c.settle_at_ms < 2'000);
    }
  }
}

// A second change at 300 ms falls inside the 700 ms window, so the burst keeps its start and
// records 420 as its last height.
TEST(ResizeTracker, ChangesInsideTheBurstKeepItsDeadlineAndTheLastHeight) {
  ResizeOutcome o1 = resize_step(readback({380, 400}, {380, 320}, 0));
  ResizeInput again = readback({380, 420}, {380, 400}, 300);
  again.burst = o1.burst;
  ResizeOutcome o2 = resize_step(again);
  ASSERT_TRUE(o2.burst);
  EXPECT_EQ(o2.burst->start, o1.burst->start);
  EXPECT_EQ(o2.burst->last_os_h, 420);
  // A change after the window starts a new burst.
  ResizeInput late = readback({380, 440}, {380, 420}, 800);
  late.burst = o2.burst;
  // At 800 ms the old deadline (700 ms) has passed, so the change opens a new burst starting at
  // 800 ms.
  EXPECT_EQ(resize_step(late).burst->start, at_ms(800));
}

// When both width and height change in one read-back, a single SetSize carries both, not one
// command per side.
TEST(ResizeTracker, ADiagonalResizeIsOneSetSizeWithBothSides) {
  ResizeOutcome o = resize_step(readback({420, 360}, {380, 320}, 0));
  EXPECT_EQ(o.cmds, (std::vector<UiCmd>{UiCmd::SetSize{"n1", 420, 360}}));
}

TEST(ResizeTracker, ReadBacksThatReportNothing) {
  struct Case {
    const char* name;
    Vec2 inner;
    bool own_inflight;
  };
  // 380.4 against 380 and 320.5 against 320 count as unchanged, so half a point is still within.
  // The grip's own drag suppresses read-backs, and widths above 4096 or NaN sizes are rejected.
  // None of these cases yields a command, an inner-size request or a burst.
  for (const Case& c : {Case{"within half a point", {380.4f, 320.5f}, false},
                        Case{"grip drag in flight", {500, 500}, true},
                        Case{"wider than 4096", {5000, 320}, false},
                        Case{"not finite", {NAN, 320}, false}}) {
    SCOPED_TRACE(c.name);
    ResizeInput in = readback(c.inner, {380, 320}, 0);
    in.own_inflight = c.own_inflight;
    ResizeOutcome o = resize_step(in);
    EXPECT_TRUE(o.cmds.empty());
    EXPECT_FALSE(o.inner_size_cmd);
    EXPECT_FALSE(o.burst);
  }
}

// A 170×150 read-back is below the 180×160 minimum. It is clamped, and the window is pushed back
// by inner_size_cmd. A floor of 240 raises only the clamped height, so the width stays 180.
TEST(ResizeTracker, SmallReadBacksAreClampedToTheMinimumWithOneSetSize) {
  ResizeOutcome o = resize_step(readback({170, 150}, {170, 150}, 0));
  EXPECT_EQ(o.cmds, (std::vector<UiCmd>{UiCmd::SetSize{"n1", 180, 160}}));
  EXPECT_EQ(o.inner_size_cmd, (Vec2{180, 160}));
  ResizeInput floored = readback({170, 150}, {170, 150}, 0);
  floored.floor = 240;
  EXPECT_EQ(resize_step(floored).inner_size_cmd, (Vec2{180, 240}));
}

// A move of 0.3 points is not reported and a move of 1 point is. Nothing is reported while the
// third argument is true, or when there is no position. The grip size is the start size plus the
// pointer delta: dragging from (375,315) to (395,335) adds 20 to each side and gives 400×340.
// Dragging to (100,50) would give 105×55, which is clamped to 180×160, and 160 is also what
// grip_drag_floor returns.
TEST(ResizeTracker, PositionAndGripRules) {
  EXPECT_FALSE(position_reported(Pos2{100.3f, 100.3f}, {100, 100}, false));
  EXPECT_TRUE(position_reported(Pos2{101, 100}, {100, 100}, false));
  EXPECT_FALSE(position_reported(Pos2{300, 100}, {100, 100}, true));
  EXPECT_FALSE(position_reported(std::nullopt, {100, 100}, false));
  EXPECT_EQ(grip_drag_size({380, 320}, {375, 315}, {100, 50}), (Vec2{180, 160}));
  EXPECT_EQ(grip_drag_size({380, 320}, {375, 315}, {395, 335}), (Vec2{400, 340}));
  EXPECT_EQ(grip_drag_floor({380, 320}, {375, 315}, {100, 50}), 160);
}

// When on, the result is the larger of the two values. A NaN on either side yields the other
// value, so a NaN never reaches the height.
TEST(StickerChrome, ManualFloorIgnoresNaN) {
  EXPECT_EQ(with_manual_floor(false, 100, 400), 100);
  EXPECT_EQ(with_manual_floor(true, 100, 400), 400);
  EXPECT_EQ(with_manual_floor(true, NAN, 400), 400);
  EXPECT_EQ(with_manual_floor(true, 500, NAN), 500);
}

// Probe values have the form "id:sheet:delay-ms", where the delay may carry a leading plus. An
// unknown sheet name, a missing delay, a bare plus, a negative delay, a unit suffix or an empty id
// each make parse return nothing.
TEST(StickerChrome, SheetAutopenProbeValues) {
  using sheet_autopen_probe::parse;
  auto p = parse("abc:clock:1500");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->id, "abc");
  EXPECT_EQ(p->sheet, Sheet::Clock);
  EXPECT_EQ(p->delay, milliseconds(1500));
  EXPECT_EQ(parse("abc:palette:+20")->sheet, Sheet::Palette);
  for (const char* bad : {"abc:colour:1500", "abc:clock", "abc:clock:+", "abc:clock:-5", "abc:clock:1s", ":clock:5"}) {
    EXPECT_FALSE(parse(bad)) << bad;
  }
}

// A future due time wakes at the due moment itself. Once overdue, the wake-up falls at the next
// age where the dog-ear grows: from -10 s it comes DAY-10 later (one day overdue, 12 → 14 points),
// and from two days it comes a day later (three days, 14 → 18). At three days there is nothing
// left to grow, so no wake-up is set.
TEST(StickerChrome, DueWakeUpsAndDogEars) {
  EXPECT_EQ(due_wake_secs(90), 90);
  EXPECT_EQ(due_wake_secs(-10), DAY - 10);
  EXPECT_EQ(due_wake_secs(-2 * DAY), DAY);
  EXPECT_EQ(due_wake_secs(-3 * DAY), std::nullopt);
  EXPECT_EQ(dog_ear_size(DAY - 1), 12);
  EXPECT_EQ(dog_ear_size(DAY), 14);
  EXPECT_EQ(dog_ear_size(3 * DAY - 1), 14);
  EXPECT_EQ(dog_ear_size(3 * DAY), 18);
}

// --- Due bar texts ------------------------------------------------------------------------------

TEST(DueBar, TextsAtTheBoundaries) {
  // Local time is pinned to UTC so that from_unix_utc and the local labels agree, and the texts do
  // not depend on the machine's zone.
  setenv("TZ", "UTC", 1);
  tzset();
  const StickerLabels labels = StickerLabels::for_locale("en");
  const LocalDateTime now = LocalDateTime::from_unix_utc(T0);
  struct Case {
    int64_t d;
    std::optional<std::string> repeat;
    bool done;
    std::optional<DueText> want;
  };
  const std::vector<Case> cases = {
      // Overdue from the due moment itself: never "in 1 min" once it is due.
      {-59, {}, false, DueText{"overdue", true}},
      {0, {}, false, DueText{"overdue", true}},
      {1, {}, false, DueText{"in 1 min", false}},
      {30, {}, false, DueText{"in 1 min", false}},
      {3'599, {}, false, DueText{"in 59 min", false}},
      {3'600, {}, false, DueText{"in 1 h", false}},
      {86'399, {}, false, DueText{"in 23 h", false}},
      {86'400, {}, false, DueText{"in 1 d", false}},
      {300, "daily", false, DueText{"in 5 min \u00B7 Daily", false}},
      {300, "monthly", false, DueText{"in 5 min \u00B7 monthly", false}},
      {-600, "daily", false, DueText{"overdue", true}},
      {-600, {}, true, std::nullopt},
  };
  // The cases show the rounding: under a minute rounds up to "in 1 min", while 3,599 s gives "in
  // 59 min" and 86,399 s gives "in 23 h", so hours and days round down. "daily" is shown as a
  // localised label, but "monthly" is shown as written. A done note shows no bar text even when
  // overdue.
  for (const auto& c : cases) {
    StickerView v;
    v.due = LocalDateTime::from_unix_utc(T0 + c.d);
    v.repeat = c.repeat;
    v.done = c.done;
    EXPECT_EQ(due_bar_text(v, now, labels), c.want) << c.d;
  }
  // A view with no due time at all also gives no bar text.
  EXPECT_EQ(due_bar_text(StickerView{}, now, labels), std::nullopt);
}

// --- The pass in the harness --------------------------------------------------------------------

struct PassRig {
  bkl_test::TempVault vault{};
  // The board and handles.local_now share this manual clock, so note creation times and the pass's
  // "now" agree.
  ManualClock clock = ManualClock::at_unix(T0);
  HeadlessHarness h{};
  SharedBoard board = bkl_ui::state::make_shared_cell<BoardState>(BoardState::create(vault.path, clock.as_clock()));
  StickerHandles handles{};
  StickerLabels labels = StickerLabels::for_locale("en");
  // The window size given both to the pass and to the harness. A test changes it to stand for a
  // window the shell has resized.
  Vec2 size{380, 320};
  std::optional<float> manual_h{};

  PassRig() {
    setenv("TZ", "UTC", 1);
    tzset();
    bkl_ui::theme::set_current("paper");
    handles.local_now = clock.as_clock();
  }
  // The returned reference lets a test set fields such as `due` on the stored note before the next
  // frame reads it.
  bkl_core::model::Note& add(const std::string& id, const std::string& text) {
    return board->with([&](BoardState& b) -> bkl_core::model::Note& {
      b.notes_by_id[id] = bkl_core::model::Note::create(id, text, clock.now());
      return b.notes_by_id[id];
    });
  }
  // The viewport is named "bkl-sticky-<id>", which is the title that viewport_id_for_title maps
  // back to the sticker's viewport.
  HarnessFrame frame(const std::string& id, std::vector<InputEvent> events = {}) {
    return h.run(
        "bkl-sticky-" + id, std::move(events),
        [&](Ui& ui) { pass(ui, board, id, handles, manual_h, false, labels, Pos2{0, 0}, size); }, size);
  }
  // Draining empties the queue, so each call returns only the commands queued since the previous
  // call. Tests also call it just to discard earlier commands.
  std::vector<UiCmd> cmds() { return bkl_ui::state::drain_cmds(*handles.cmds); }
};

bool has_text(const HarnessFrame& f, std::string_view t) {
  auto texts = f.texts();
  return std::find(texts.begin(), texts.end(), t) != texts.end();
}

// Only closed three-point paths are kept; the tests use them to find the dog-ear.
std::vector<PathShape> triangles(const HarnessFrame& f) {
  std::vector<PathShape> out;
  for (const auto& p : f.shapes_of<PathShape>()) {
    if (p.closed && p.points.size() == 3) out.push_back(p);
  }
  return out;
}

// The note is two days overdue, but because its parse failed it shows no dog-ear and no "overdue"
// text. The alert fill and the banner appear instead, with a divider at the y-coordinate the check
// below expects.
TEST(StickerPass, ADamagedNoteShowsTheErrorPaperTheBannerAndNoDogEar) {
  PassRig rig;
  auto& n = rig.add("bad", "Broken\nbody");
  n.due = LocalDateTime::from_unix_utc(T0 - 2 * DAY);
  rig.board->with([](BoardState& b) { b.parse_failed.insert("bad"); });
  HarnessFrame f = rig.frame("bad");
  auto rects = f.shapes_of<RectShape>();
  ASSERT_FALSE(rects.empty());
  EXPECT_EQ(rects.front().fill, bkl_ui::theme::current()[bkl_ui::theme::Slot::AlertFill]);
  EXPECT_TRUE(has_text(f, "Frontmatter parse failed \u00B7 shown as plain text"));
  bool divider_below_banner = false;
  for (const auto& s : f.shapes_of<SegmentShape>()) divider_below_banner |= s.a.y == 30 + 38 - 0.5f;
  EXPECT_TRUE(divider_below_banner);
  EXPECT_TRUE(triangles(f).empty());
  EXPECT_FALSE(has_text(f, "overdue"));
}

TEST(StickerPass, TwoDaysOverdueShowsThe14PointDogEarAndWakesAtThreeDays) {
  PassRig rig;
  rig.handles.unfocused_alpha->set(0.5f);  // faded: no 250 ms repaint hides the due wake-up
  rig.add("old", "Old\nbody").due = LocalDateTime::from_unix_utc(T0 - 2 * DAY);
  HarnessFrame f = rig.frame("old");
  auto tri = triangles(f);
  // Two days overdue gives the 14-point dog-ear at the bottom-left corner, running from (14,320)
  // to (0,306). Its one repaint is a day away, the moment it turns three days overdue.
  ASSERT_EQ(tri.size(), 1u);
  EXPECT_EQ(tri[0].points[0], (Pos2{14, 320}));
  EXPECT_EQ(tri[0].points[1], (Pos2{0, 306}));
  EXPECT_TRUE(has_text(f, "overdue"));
  ASSERT_EQ(f.repaints.size(), 1u);
  EXPECT_EQ(f.repaints[0].delay, std::chrono::seconds(DAY));
}

// Only repaints of this sticker's own viewport are counted. Repaints asked for other viewports do
// not count as polling.
TEST(StickerPass, AnIdleOpaqueStickerPollsNothingButARecentTouchIsLookedAtUntilItEnds) {
  PassRig rig;  // an unfocused opacity of 1: stickers never fade
  rig.add("n", "Note\nbody");
  const ViewportId vp = viewport_id_for_title("bkl-sticky-n");
  auto own = [&](const HarnessFrame& f) {
    return std::count_if(f.repaints.begin(), f.repaints.end(), [&](const RepaintSeen& r) { return r.viewport == vp; });
  };
  EXPECT_EQ(own(rig.frame("n")), 0) << "an idle sticker asked for its own next frame";
  // A touch keeps it opaque for three seconds: it looks again until that ended.
  HarnessFrame touched = rig.frame("n", {PointerButtonEvent{{100, 150}, PointerButton::Primary, true},
                                         PointerButtonEvent{{100, 150}, PointerButton::Primary, false}});
  // After a press the sticker asks for one frame of its own. Once the three seconds have passed
  // (3,100 ms here), it asks for none.
  ASSERT_EQ(own(touched), 1);
  rig.h.time.advance_ms(3'100);
  EXPECT_EQ(own(rig.frame("n")), 0);
}

// Although unfocused stickers are drawn at 0.4 opacity, a fresh sticker is drawn at full alpha
// 255. It stays fresh, and it sends no commands and no wake-up to the root.
TEST(StickerPass, AFreshStickerStaysOpaqueUntilTouchedAndAWindowMoveIsReported) {
  PassRig rig;
  rig.handles.unfocused_alpha->set(0.4f);
  rig.add("n", "Note\nbody");
  rig.handles.fresh->with([](auto& s) { s.insert("n"); });
  HarnessFrame f = rig.frame("n");
  EXPECT_EQ(f.shapes_of<RectShape>().front().fill.a, 255);
  EXPECT_TRUE(rig.handles.fresh->get().contains("n"));
  EXPECT_TRUE(rig.cmds().empty());
  EXPECT_FALSE(f.repaint_requested(GuiContext::root()));
  // A click ends freshness; a moved window reports its position and wakes the shell.
  ViewportId vp = viewport_id_for_title("bkl-sticky-n");
  ViewportInfo info = rig.h.ctx.viewport_info(vp);
  info.outer_rect = Rect::from_min_size({40, 50}, {380, 320});
  // Moving the outer rect to (40,50) stands for the window system moving the window between
  // frames.
  rig.h.ctx.set_viewport_info(vp, info);
  f = rig.frame("n", {PointerButtonEvent{{100, 150}, PointerButton::Primary, true},
                      PointerButtonEvent{{100, 150}, PointerButton::Primary, false}});
  EXPECT_FALSE(rig.handles.fresh->get().contains("n"));
  EXPECT_EQ(rig.cmds(), (std::vector<UiCmd>{UiCmd::SetPos{"n", 40, 50}}));
  EXPECT_TRUE(f.repaint_requested(GuiContext::root()));
}

// The toast lasts five seconds from its creation time. At 4,900 ms it still replaces the due text;
// at 5,000 ms it is gone and its entry is removed from due_toasts.
TEST(StickerPass, TheToastShowsForFiveSecondsAndItsUndoRestoresThePreviousTime) {
  PassRig rig;
  auto& n = rig.add("t", "Toast\nbody");
  n.due = LocalDateTime::from_unix_utc(T0 + 600);
  const LocalDateTime prev = LocalDateTime::from_unix_utc(T0 + 3'600);
  rig.frame("t");
  rig.handles.due_toasts->with([&](auto& m) { m["t"] = DueToast{n.due, prev, rig.h.ctx.now()}; });
  rig.h.time.advance_ms(4'900);
  HarnessFrame shown = rig.frame("t");
  EXPECT_TRUE(has_text(shown, "Set Today 03:19"));
  EXPECT_TRUE(has_text(shown, "Undo"));
  EXPECT_FALSE(has_text(shown, "in 10 min"));
  rig.h.time.advance_ms(100);
  HarnessFrame gone = rig.frame("t");
  EXPECT_FALSE(has_text(gone, "Undo"));
  EXPECT_TRUE(has_text(gone, "in 10 min"));
  EXPECT_TRUE(rig.handles.due_toasts->get().empty());

  // Undo of a cleared reminder: the button sits at the bar's right end.
  rig.handles.due_toasts->with([&](auto& m) { m["t"] = DueToast{std::nullopt, prev, rig.h.ctx.now()}; });
  HarnessFrame cleared = rig.frame("t");
  EXPECT_TRUE(has_text(cleared, "Reminder cleared"));
  // Discards earlier commands so the check below sees only what the Undo click sends.
  rig.cmds();
  // The Undo button is 22 points left of the right edge and 14 points above the bottom edge, on
  // the bar. The press and the release arrive in separate frames, as a real click would.
  const Pos2 undo{380 - 12 - 10, 320 - 14};
  rig.frame("t", {PointerMovedEvent{undo}, PointerButtonEvent{undo, PointerButton::Primary, true}});
  rig.frame("t", {PointerButtonEvent{undo, PointerButton::Primary, false}});
  EXPECT_EQ(rig.cmds(), (std::vector<UiCmd>{UiCmd::SetDue{"t", prev}}));
  EXPECT_TRUE(rig.handles.due_toasts->get().empty());
}

// The grip sits 12 points in from the bottom-right corner. A drag of 300 points up and to the left
// is clamped to the 180×160 minimum while in flight, and height merging stays suspended until
// release. The release ends the drag with SetManualH 160. Afterwards the query reports suspension
// only when its last argument is true.
TEST(StickerPass, AGripDragStopsAtTheMinimumAndLandsOnAManualHeight) {
  PassRig rig;
  rig.add("g", "Grip\nbody");
  rig.frame("g");
  const Pos2 grip{380 - 12, 320 - 12};
  rig.frame("g", {PointerMovedEvent{grip}, PointerButtonEvent{grip, PointerButton::Primary, true}});
  rig.frame("g", {PointerMovedEvent{{grip.x - 300, grip.y - 300}}});
  auto during = rig.cmds();
  ASSERT_FALSE(during.empty());
  EXPECT_EQ(during.front(), (UiCmd{UiCmd::SetSize{"g", 180, 160}}));
  EXPECT_TRUE(height_merge_suspended(rig.h.ctx, "g", false));
  rig.frame("g", {PointerButtonEvent{{grip.x - 300, grip.y - 300}, PointerButton::Primary, false}});
  auto after = rig.cmds();
  ASSERT_FALSE(after.empty());
  EXPECT_EQ(after.back(), (UiCmd{UiCmd::SetManualH{"g", 160}}));
  EXPECT_FALSE(height_merge_suspended(rig.h.ctx, "g", false));
  EXPECT_TRUE(height_merge_suspended(rig.h.ctx, "g", true));
}

// An id found in neither the board nor elsewhere gives a default StickerView and queues no
// commands.
TEST(StickerPass, ANoteInNeitherMapShowsAnEmptyViewAndOnlyTheBarDivider) {
  PassRig rig;
  HarnessFrame f = rig.frame("ghost");
  EXPECT_EQ(view_of(rig.board, rig.handles, "ghost"), StickerView{});
  EXPECT_FALSE(has_text(f, "overdue"));
  EXPECT_TRUE(rig.cmds().empty());
}

// At a height of 160 the clock sheet does not fit. Opening it sends exactly one SetSize that keeps
// the width 380 and asks for a taller window, and the next frame does not repeat the request. Once
// the viewport reports the grown size and the sheet closes, a SetSize puts the height back to 160.
TEST(StickerPass, AnOpenSheetGrowsTheWindowOnceAndClosingItRestoresTheHeight) {
  PassRig rig;
  rig.add("s", "Sheet\nbody");
  rig.size = {380, 160};
  rig.frame("s");
  rig.cmds();
  rig.handles.sheets->with([](auto& m) { m["s"] = Sheet::Clock; });
  rig.frame("s");
  // The reminder sheet needs more room than 160 points: the window is asked to grow once.
  auto grow = rig.cmds();
  ASSERT_EQ(grow.size(), 1u);
  const auto* set = grow[0].get_if<UiCmd::SetSize>();
  ASSERT_TRUE(set);
  EXPECT_EQ(set->w, 380);
  EXPECT_GT(set->h, 160);
  rig.frame("s");
  EXPECT_TRUE(rig.cmds().empty());
  // The window has grown.
  rig.size = {380, set->h};
  ViewportId vp = viewport_id_for_title("bkl-sticky-s");
  ViewportInfo info = rig.h.ctx.viewport_info(vp);
  info.inner_rect = info.outer_rect = Rect::from_min_size({0, 0}, rig.size);
  rig.h.ctx.set_viewport_info(vp, info);
  rig.handles.sheets->with([](auto& m) { m.clear(); });
  rig.frame("s");
  EXPECT_EQ(rig.cmds(), (std::vector<UiCmd>{UiCmd::SetSize{"s", 380, 160}}));
}

}  // namespace

#include <gtest/gtest.h>

#include "bkl_gui/harness.hpp"

namespace bkl_gui {
namespace {

InputEvent press(Pos2 p) { return PointerButtonEvent{p, PointerButton::Primary, true, {}}; }
InputEvent release(Pos2 p) { return PointerButtonEvent{p, PointerButton::Primary, false, {}}; }
InputEvent move(Pos2 p) { return PointerMovedEvent{p}; }

// One widget at (10,10)-(110,40) with the given sense; each frame keeps its response.
struct WidgetRig {
  HeadlessHarness h;
  Sense sense;
  Id id = Id::of("w");
  Response r;
  explicit WidgetRig(Sense s) : sense(s) { frame({}); }
  Response frame(std::vector<InputEvent> ev, int advance_ms = 16) {
    h.time.advance_ms(advance_ms);
    h.run("win", std::move(ev), [&](Ui& ui) {
      r = ui.interact(Rect::from_min_size({10, 10}, {100, 30}), id, sense);
    });
    return r;
  }
};

TEST(Interaction, PressAndReleaseInPlaceIsAClick) {
  WidgetRig w(Sense::click_and_drag());
  Response r = w.frame({move({20, 20}), press({20, 20})});
  EXPECT_TRUE(r.hovered);
  EXPECT_TRUE(r.is_pointer_button_down_on);
  EXPECT_FALSE(r.clicked);
  EXPECT_FALSE(r.drag_started);
  r = w.frame({move({23, 22}), release({23, 22})});  // within the click distance
  EXPECT_TRUE(r.clicked);
  EXPECT_FALSE(r.drag_started || r.dragged || r.drag_stopped);
  EXPECT_FALSE(r.is_pointer_button_down_on);
  ASSERT_TRUE(r.interact_pointer_pos);
  EXPECT_EQ(*r.interact_pointer_pos, (Pos2{23, 22}));
  // Press and release within one frame still clicks.
  r = w.frame({press({30, 20}), release({30, 20})}, 500);
  EXPECT_TRUE(r.clicked);
  EXPECT_FALSE(r.double_clicked);
}

TEST(Interaction, MovementBeyondThresholdDragsAndDoesNotClick) {
  WidgetRig w(Sense::click_and_drag());
  w.frame({move({20, 20}), press({20, 20})});
  Response r = w.frame({move({25, 20})});  // 5 pt: still a possible click
  EXPECT_FALSE(r.drag_started);
  EXPECT_FALSE(r.dragged);
  r = w.frame({move({40, 20})});  // 20 pt: a drag
  EXPECT_TRUE(r.drag_started);
  EXPECT_TRUE(r.dragged);
  // The back end keeps stored positions from fighting the drag while it lasts.
  EXPECT_TRUE(w.h.ctx.is_dragging(viewport_id_for_title("win")));
  r = w.frame({move({200, 200})});  // outside the widget: still its drag
  EXPECT_FALSE(r.drag_started);
  EXPECT_TRUE(r.dragged);
  EXPECT_FALSE(r.hovered);
  ASSERT_TRUE(r.interact_pointer_pos);
  EXPECT_EQ(*r.interact_pointer_pos, (Pos2{200, 200}));
  r = w.frame({move({30, 20}), release({30, 20})});  // back over the widget: no click
  EXPECT_TRUE(r.drag_stopped);
  EXPECT_FALSE(r.dragged);
  EXPECT_FALSE(r.clicked);
  EXPECT_FALSE(w.h.ctx.is_dragging(viewport_id_for_title("win")));
}

TEST(Interaction, HoldingStillTooLongTurnsIntoADrag) {
  WidgetRig w(Sense::click_and_drag());
  w.frame({move({20, 20}), press({20, 20})});
  // The pending decision asks for a repaint when the hold time runs out.
  auto f = w.h.run("win", {}, [&](Ui& ui) { w.r = ui.interact(Rect::from_min_size({10, 10}, {100, 30}), w.id, w.sense); });
  ASSERT_TRUE(f.repaint_requested(viewport_id_for_title("win")));
  Response r = w.frame({}, 900);
  EXPECT_TRUE(r.drag_started);
  r = w.frame({release({20, 20})});
  EXPECT_TRUE(r.drag_stopped);
  EXPECT_FALSE(r.clicked);
}

// A drag let go and a click elsewhere right after it, read in one batch as a quick user makes
// them: the batch goes to two frames, so the drag ends where the button came up and the click is
// a click of its own. Read as one frame, the drag saw no release and the click no press.
TEST(Interaction, ADragLetGoAndAClickReadTogetherEachGetAFrame) {
  WidgetRig w(Sense::drag_only());
  w.frame({move({20, 20}), press({20, 20})});
  std::vector<InputEvent> batch{move({30, 20}), move({40, 20}), release({40, 20}), move({200, 200}),
                                press({200, 200}), release({200, 200})};
  const size_t end = frame_end(batch);
  ASSERT_EQ(end, 4u);
  Response r = w.frame({batch.begin(), batch.begin() + std::ptrdiff_t(end)});
  EXPECT_TRUE(r.drag_stopped);
  ASSERT_TRUE(r.interact_pointer_pos);
  EXPECT_EQ(*r.interact_pointer_pos, (Pos2{40, 20}));
  EXPECT_EQ(frame_end({batch.begin() + std::ptrdiff_t(end), batch.end()}), 2u);
  // Presses and releases of other buttons, and a first press, do not cut.
  EXPECT_EQ(frame_end({press({1, 1}), move({2, 2}), release({2, 2})}), 3u);
  EXPECT_EQ(frame_end({release({1, 1}), PointerButtonEvent{{1, 1}, PointerButton::Secondary, true, {}}}), 2u);
}

TEST(Interaction, DragOnlyWidgetStartsOnPress) {
  WidgetRig w(Sense::drag_only());
  Response r = w.frame({move({20, 20}), press({20, 20})});
  EXPECT_TRUE(r.drag_started);
  EXPECT_TRUE(r.dragged);
  r = w.frame({release({20, 20})});
  EXPECT_TRUE(r.drag_stopped);
  EXPECT_FALSE(r.clicked);
}

TEST(Interaction, DoubleAndTripleClicks) {
  WidgetRig w(Sense::click_only());
  Response r = w.frame({move({20, 20}), press({20, 20}), release({20, 20})});
  EXPECT_TRUE(r.clicked);
  EXPECT_FALSE(r.double_clicked);
  r = w.frame({press({21, 20}), release({21, 20})}, 100);
  EXPECT_TRUE(r.double_clicked);
  EXPECT_FALSE(r.triple_clicked);
  r = w.frame({press({21, 21}), release({21, 21})}, 100);
  EXPECT_TRUE(r.triple_clicked);
  // Too slow: a single click again.
  r = w.frame({press({21, 21}), release({21, 21})}, 400);
  EXPECT_TRUE(r.clicked);
  EXPECT_FALSE(r.double_clicked || r.triple_clicked);
  // Too far apart: a single click.
  r = w.frame({press({60, 21}), release({60, 21})}, 100);
  EXPECT_FALSE(r.double_clicked);
}

// How long a press was held and how soon it followed the last are read from the events' server
// times where they carry them, whatever the frames that took them: a loop held up between a press
// and its release (a busy machine, a stopped program) still sees the click the user made, and a
// press held too long is no click even when its release comes in the same frame.
TEST(Interaction, ClickTimesComeFromTheEventsNotTheFrames) {
  auto stamped = [](bool down, uint32_t t) {
    return InputEvent{PointerButtonEvent{{20, 20}, PointerButton::Primary, down, {}, t}};
  };
  struct Case {
    const char* what;
    uint32_t held_ms;   // between the press's and the release's server times
    int frames_apart;   // between the frames that took them (0: one frame)
    bool click;
  };
  const Case cases[] = {
      {"a quick click whose release waited 1.5 s for its frame", 30, 1500, true},
      {"a quick click read in one frame", 30, 0, true},
      {"a press held 0.9 s, read in one frame", 900, 0, false},
      {"a press held 0.9 s, read 16 ms apart", 900, 16, false},
  };
  uint32_t clock = 1000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WidgetRig w(Sense::click_only());
    clock += 5000;
    Response r;
    if (c.frames_apart == 0) {
      r = w.frame({move({20, 20}), stamped(true, clock), stamped(false, clock + c.held_ms)});
    } else {
      w.frame({move({20, 20}), stamped(true, clock)});
      r = w.frame({stamped(false, clock + c.held_ms)}, c.frames_apart);
    }
    EXPECT_EQ(r.clicked, c.click);
  }
  // Two clicks 100 ms apart by their events are a double click even when a slow frame took the
  // second 600 ms after the first.
  WidgetRig w(Sense::click_only());
  w.frame({move({20, 20}), stamped(true, 500), stamped(false, 530)});
  Response r = w.frame({stamped(true, 630), stamped(false, 660)}, 600);
  EXPECT_TRUE(r.double_clicked);
}

TEST(Interaction, ReleaseOutsideTheWidgetIsNoClick) {
  // A drag-free release outside the rectangle after a press inside it.
  WidgetRig w(Sense::click_only());
  w.frame({move({108, 20}), press({108, 20})});
  Response r = w.frame({move({113, 20}), release({113, 20})});
  EXPECT_FALSE(r.clicked);
}

TEST(Interaction, TopMostWidgetTakesThePressAndHover) {
  HeadlessHarness h;
  Response below, above;
  Id a = Id::of("below"), b = Id::of("above");
  auto pass = [&](Ui& ui) {
    below = ui.interact(Rect::from_min_size({0, 0}, {100, 100}), a, Sense::click_only());
    above = ui.interact(Rect::from_min_size({50, 50}, {100, 100}), b, Sense::click_only());
  };
  h.run("w", {move({75, 75})}, pass);
  h.run("w", {}, pass);
  EXPECT_FALSE(below.hovered);
  EXPECT_TRUE(above.hovered);
  h.run("w", {press({75, 75}), release({75, 75})}, pass);
  EXPECT_TRUE(above.clicked);
  EXPECT_FALSE(below.clicked);
  h.time.advance_ms(1000);
  h.run("w", {move({20, 20}), press({20, 20}), release({20, 20})}, pass);
  EXPECT_TRUE(below.clicked);
  EXPECT_FALSE(above.clicked);
}

TEST(Interaction, KeyboardActivatesFocusedWidgetAndPressElsewhereDropsFocus) {
  WidgetRig w(Sense::click_only());
  w.frame({move({20, 20}), press({20, 20})});
  Response r = w.frame({release({20, 20})});
  EXPECT_TRUE(r.has_focus);
  r = w.frame({KeyEvent{Key::Enter, true, false, {}}}, 500);
  EXPECT_TRUE(r.clicked);
  EXPECT_TRUE(r.clicked_by_keyboard);
  // A press on no widget takes the focus away (seen from the next frame on, since a widget later
  // in that frame could still have taken the press).
  w.frame({move({300, 200}), press({300, 200}), release({300, 200})});
  r = w.frame({KeyEvent{Key::Enter, true, false, {}}});
  EXPECT_FALSE(r.has_focus);
  EXPECT_FALSE(r.clicked);
}

TEST(Interaction, FocusLossDropsHeldButtons) {
  PointerState p;
  p.begin_frame({press({1, 1})}, 0);
  EXPECT_TRUE(p.primary_down());
  p.begin_frame({WindowFocusedEvent{false}}, 0.1);
  EXPECT_FALSE(p.any_down());
}

// Keys typed faster than frames arrive in one frame: every press of the keys asked for is there,
// in order, with its own modifiers; releases and other keys are not.
TEST(Interaction, EveryKeyPressOfAFrameCounts) {
  auto key = [](Key k, bool pressed = true, bool repeat = false, Modifiers m = {}) {
    return InputEvent{KeyEvent{k, pressed, repeat, m}};
  };
  FrameInput in;
  in.events = {key(Key::ArrowDown),        key(Key::ArrowDown, false),   key(Key::A),
               key(Key::ArrowDown),        key(Key::ArrowUp, true, false, Modifiers{.shift = true}),
               TextEvent{"x"},             key(Key::ArrowDown, true, true), key(Key::ArrowUp, false)};
  const auto arrows = in.key_presses({Key::ArrowUp, Key::ArrowDown});
  std::vector<Key> keys;
  for (const auto& k : arrows) keys.push_back(k.key);
  EXPECT_EQ(keys, (std::vector<Key>{Key::ArrowDown, Key::ArrowDown, Key::ArrowUp, Key::ArrowDown}));
  EXPECT_TRUE(arrows[2].modifiers.shift);
  EXPECT_TRUE(arrows[3].repeat);
  EXPECT_EQ(in.key_presses({Key::ArrowDown}).size(), 3u);
  EXPECT_TRUE(in.key_presses({Key::Enter}).empty());
}

}  // namespace
}  // namespace bkl_gui

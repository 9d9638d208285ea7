/*
 * Checks the quick add window: the pure table from keys to actions, the window's placement with
 * its BKL_QUICK_AT position override, the focus-loss grace period, and whole frames of pass run in
 * a headless harness. Frames share state through the fixture's cells and its text string, which
 * carries the typed line from one frame to the next. Commands pushed during a frame are read back
 * afterwards with drain_cmds.
 */
#include <gtest/gtest.h>

#include "bkl_gui/harness.hpp"
#include "bkl_ui/capture/quick_window.hpp"

namespace qw = bkl_ui::quick_window;
using namespace bkl_gui;
using bkl_ui::state::UiCmd;

namespace {

KeyEvent key(Key k, Modifiers m = {}) { return KeyEvent{k, true, false, m}; }
constexpr Modifiers CTRL{false, true, false, false};

FrameInput input_of(std::vector<InputEvent> events) {
  FrameInput in;
  in.events = std::move(events);
  return in;
}

// Shorthands for the three actions quick_input_action can return.
qw::QuickAction close() { return {qw::QuickAction::Close{}}; }
qw::QuickAction idle() { return {qw::QuickAction::Idle{}}; }
qw::QuickAction commit(std::string t) { return {qw::QuickAction::Commit{std::move(t)}}; }

TEST(QuickWindow, KeyTable) {
  struct Case {
    std::vector<InputEvent> events;
    std::string text;
    qw::QuickAction want;
  };
  // Closing keys win over Enter even when Enter comes first. Enter trims only the outer
  // whitespace, and a line of only whitespace closes instead of committing. W counts only with the
  // modifier, and Ctrl+X does nothing.
  std::vector<Case> cases{
      {{key(Key::Escape), key(Key::Enter)}, "milk", close()},
      {{key(Key::Enter)}, "  Buy  milk \t", commit("Buy  milk")},
      {{key(Key::Enter, CTRL)}, "milk", commit("milk")},
      {{key(Key::Enter), key(Key::W, CTRL)}, "milk", close()},
      {{key(Key::X, CTRL)}, "milk", idle()},
      {{key(Key::W)}, "milk", idle()},
      {{key(Key::Enter)}, " \t ", close()},
      {{}, "milk", idle()},
  };
  for (const auto& c : cases) EXPECT_EQ(qw::quick_input_action(input_of(c.events), c.text), c.want) << c.text;
}

TEST(QuickWindow, PlacementAndTheTestHookPosition) {
  ::unsetenv("BKL_QUICK_AT");
  // An empty display rect and no banner give the default placement at the fixed 380 x 81 size.
  auto o = qw::builder({}, 0);
  EXPECT_EQ(o.title, "bkl-quick-add");
  EXPECT_EQ(o.position, (Pos2{770, 499.5f}));
  EXPECT_EQ(o.inner_size, (Vec2{380, 81}));
  EXPECT_EQ(o.window_level, WindowLevel::AlwaysOnTop);
  EXPECT_EQ(o.active, true);
  EXPECT_EQ(o.decorations, false);
  // A 1280 x 800 primary display below a 30-point panel, and a grown banner.
  auto p = qw::builder({0, 30, 1280, 800}, 28);
  // x centres the 380-wide window on the 1280-wide display: (1280 − 380) / 2 = 450. The height is
  // 81 plus the 28 of banner, 109.
  EXPECT_EQ(p.position, (Pos2{450, 374.5f}));
  EXPECT_EQ(p.inner_size, (Vec2{380, 109}));

  // Spaces around both numbers are accepted; a missing or non-numeric part gives no position.
  EXPECT_EQ(qw::parse_at(" 100 , 200 "), (Pos2{100, 200}));
  EXPECT_EQ(qw::parse_at("100"), std::nullopt);
  EXPECT_EQ(qw::parse_at("x,200"), std::nullopt);
  EXPECT_EQ(qw::parse_at("100,"), std::nullopt);
  ::setenv("BKL_QUICK_AT", "100, 200", 1);
  // A parsable override replaces the computed position.
  EXPECT_EQ(qw::builder({}, 0).position, (Pos2{100, 200}));
  ::unsetenv("BKL_QUICK_AT");
}

TEST(QuickWindow, FocusLossGrace) {
  std::optional<double> focus;
  EXPECT_FALSE(qw::focus_loss_closes(focus, false, true, 10.0));  // no gain recorded
  EXPECT_FALSE(qw::focus_loss_closes(focus, true, false, 10.0));
  // A loss 0.3 s after the gain stored at 10.0 is inside the grace; the one at 10.6 is past it and
  // closes.
  EXPECT_FALSE(qw::focus_loss_closes(focus, false, true, 10.3));
  EXPECT_TRUE(qw::focus_loss_closes(focus, false, true, 10.6));
  // Gained and lost in one frame: the gain is stored first, so nothing closes.
  EXPECT_FALSE(qw::focus_loss_closes(focus, true, true, 20.0));
  // The gain time stays in the caller's optional from one call to the next.
  EXPECT_EQ(focus, 20.0);
}

// Each cell reaches pass by reference through QuickCells, so a test can change one between frames
// and see the next frame react to it.
struct QuickFixture : ::testing::Test {
  HeadlessHarness h;
  bkl_ui::state::CmdQueue cmds;
  bkl_ui::state::Cell<std::optional<double>> focus;
  bkl_ui::state::Cell<std::string> lang{std::string("en")};
  bkl_ui::state::Cell<std::optional<std::string>> lost;
  std::string text;
  std::optional<std::string> hotkey;

  // Runs one frame of the quick add window at its 380 x 81 size with the given input.
  HarnessFrame frame(std::vector<InputEvent> events = {}) {
    return h.run(
        "bkl-quick-add", std::move(events),
        [&](Ui& ui) { qw::pass(ui, text, qw::QuickCells{cmds, hotkey, focus, lang, lost}); }, {380, 81});
  }
  std::vector<UiCmd> drain() { return bkl_ui::state::drain_cmds(cmds); }
};

TEST_F(QuickFixture, TypedLineAndEnterPushOneTrimmedQuickAdd) {
  frame();
  frame({TextEvent{"  Buy milk  "}});
  EXPECT_EQ(text, "  Buy milk  ");
  // Typing alone pushes nothing; only Enter turns the line into a command.
  EXPECT_TRUE(drain().empty());
  auto f = frame({key(Key::Enter)});
  EXPECT_EQ(drain(), (std::vector<UiCmd>{UiCmd::QuickAdd{"Buy milk"}}));
  // The frame that commits also asks the root viewport for a repaint.
  EXPECT_TRUE(f.repaint_requested(GuiContext::root()));
  // Escape with Enter closes without a note.
  frame({key(Key::Escape), key(Key::Enter)});
  EXPECT_EQ(drain(), (std::vector<UiCmd>{UiCmd::CloseQuick{}}));
}

TEST_F(QuickFixture, FocusLostAfterTheGraceClosesTheWindow) {
  frame({WindowFocusedEvent{true}});
  // 300 ms is inside the grace, so this loss is ignored.
  h.time.advance_ms(300);
  frame({WindowFocusedEvent{false}});
  EXPECT_TRUE(drain().empty());
  frame({WindowFocusedEvent{true}});
  // 600 ms after a fresh gain is past the grace.
  h.time.advance_ms(600);
  frame({WindowFocusedEvent{false}});
  EXPECT_EQ(drain(), (std::vector<UiCmd>{UiCmd::CloseQuick{}}));
}

TEST_F(QuickFixture, HintRowAndBannerFollowTheirCells) {
  auto f = frame();
  auto texts = f.texts();
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "summon anywhere"), 0);
  // Any hotkey value makes the hint row appear.
  hotkey = "\u2318\u2325N";
  texts = frame().texts();
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "summon anywhere"), 1);

  EXPECT_EQ(qw::banner_height(h.ctx), 0);
  // Setting lost starts the banner's growth, which animates over frames rather than jumping.
  lost.set("gone");
  frame();
  h.time.advance_ms(75);
  frame();
  // 75 ms in, the banner is partway between 0 and its full 28.
  float mid = qw::banner_height(h.ctx);
  EXPECT_GT(mid, 0);
  EXPECT_LT(mid, 28);
  h.time.advance_ms(200);
  texts = frame().texts();
  // After 275 ms in total it has reached 28, and the banner's button text is drawn.
  EXPECT_EQ(qw::banner_height(h.ctx), 28);
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "Open location"), 1);
}

}  // namespace

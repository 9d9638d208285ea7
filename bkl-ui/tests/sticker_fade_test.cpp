/*
 * Tests the sticker fade gate, which picks each frame's window opacity. It uses the
 * unfocused-alpha setting, the reasons to stay opaque, and keyboard ownership shared through
 * FadeCells. A headless harness with a manual clock runs one frame per call and feeds window focus
 * events, so each test steps time by exact amounts to probe the grace that follows focus loss. The
 * edit-owner helpers decide which sticker holds the editor. debug_state, debug_line, was_full and
 * change_label build and read the logging text, and shown_opacity applies the fallback for systems
 * without a compositor.
 */
#include <gtest/gtest.h>

#include "bkl_gui/harness.hpp"
#include "bkl_ui/sticker_chrome/sticker_fade.hpp"

namespace sf = bkl_ui::sticker_fade;
using namespace bkl_gui;

namespace {

// A sticker window driven frame by frame on a manual clock.
struct Sticker {
  HeadlessHarness h;
  sf::FadeCells cells;
  std::string id{"n1"};

  // Each call runs one frame of the viewport named after the sticker id and returns the gate's
  // opacity at the harness clock's current time.
  float frame(const sf::FadeInput& in, std::vector<InputEvent> events = {}) {
    float out = -1;
    h.run("bkl-sticky-" + id, std::move(events), [&](Ui& ui) { out = sf::gate(ui.ctx(), cells, id, in, ui.ctx().time()); });
    return out;
  }
  bool owns() {
    // The owner record is shared by stickers and guarded by mu, so its id is read under the lock.
    std::lock_guard lock(cells.edit_owner->mu);
    return cells.edit_owner->id == id;
  }
};

// Only the setting is given; every reason flag keeps its default, which debug_state below prints
// as false.
sf::FadeInput idle(float alpha) { return sf::FadeInput{.unfocused_alpha = alpha}; }

}  // namespace

// The unfocused-opacity setting is kept within 0.1 .. 1; any reason to stay opaque wins.
TEST(StickerFade, OpacityFromSettingAndReasons) {
  struct Case {
    sf::FadeInput in;
    float want;
  };
  // The setting is clamped: 0.05 becomes 0.1 and 1.5 becomes 1.0; recent, title focus, fresh and
  // an open sheet each force 1.0.
  const Case cases[] = {
      {idle(0.6f), 0.6f},
      {idle(0.05f), 0.1f},
      {idle(1.5f), 1.0f},
      {{.unfocused_alpha = 0.4f, .recent = true}, 1.0f},
      {{.unfocused_alpha = 0.4f, .title_focused = true}, 1.0f},
      {{.unfocused_alpha = 0.4f, .fresh = true}, 1.0f},
      {{.unfocused_alpha = 0.4f, .sheet_open = true}, 1.0f},
      {{.unfocused_alpha = 0.4f, .native = true}, 0.4f},  // an editor interaction alone does not count
  };
  Sticker s;
  for (const Case& c : cases) EXPECT_FLOAT_EQ(s.frame(c.in), c.want);
}

TEST(StickerFade, EditorOwnerKeepsTwoSecondsOfGrace) {
  Sticker s;
  sf::FadeInput in = idle(0.3f);
  EXPECT_FLOAT_EQ(s.frame(in), 0.3f);
  // Taking edit focus makes this sticker the owner, and that alone raises it to full opacity.
  sf::edit_focus_on(s.cells.edit_owner, s.cells.edit_focus, s.id, s.h.ctx.time());
  EXPECT_FLOAT_EQ(s.frame(in), 1.0f);
  // The window loses focus: still opaque for 2 s, then faded on the first frame after that.
  EXPECT_FLOAT_EQ(s.frame(in, {WindowFocusedEvent{false}}), 1.0f);
  s.h.time.advance_secs(1.0);
  EXPECT_FLOAT_EQ(s.frame(in), 1.0f);
  s.h.time.advance_secs(1.0);
  EXPECT_FLOAT_EQ(s.frame(in), 1.0f);  // exactly 2 s is still within the grace
  EXPECT_TRUE(s.owns());
  // At 2.1 s the grace has expired: this frame fades to 0.3 and also gives up ownership, so later
  // frames stay faded without any further event.
  s.h.time.advance_ms(100);
  EXPECT_FLOAT_EQ(s.frame(in), 0.3f);
  EXPECT_FALSE(s.owns());
  EXPECT_FLOAT_EQ(s.frame(in), 0.3f);
}

TEST(StickerFade, RegainingFocusOrTypingCancelsTheGrace) {
  // Both ways to cancel are tried 1.5 s into the grace: a typing frame with native set, or a
  // focus-gain event.
  for (bool by_native : {false, true}) {
    Sticker s;
    sf::FadeInput in = idle(0.3f);
    sf::edit_focus_on(s.cells.edit_owner, s.cells.edit_focus, s.id, 0);
    s.frame(in, {WindowFocusedEvent{false}});
    s.h.time.advance_secs(1.5);
    if (by_native) {
      sf::FadeInput typed = in;
      typed.native = true;
      EXPECT_FLOAT_EQ(s.frame(typed), 1.0f);
    } else {
      EXPECT_FLOAT_EQ(s.frame(in, {WindowFocusedEvent{true}}), 1.0f);
    }
    // 5 s more, far past the 2 s grace, still show 1.0 with ownership kept, so the pending loss
    // was dropped and not just delayed.
    s.h.time.advance_secs(5);
    EXPECT_FLOAT_EQ(s.frame(in), 1.0f) << by_native;
    EXPECT_TRUE(s.owns());
  }
}

TEST(StickerFade, LossAndGainInOneFrameKeepsThePendingTime) {
  Sticker s;
  sf::FadeInput in = idle(0.5f);
  sf::edit_focus_on(s.cells.edit_owner, s.cells.edit_focus, s.id, 0);
  // With a gain followed by a loss in the same frame, the loss is still pending, so 2.5 s later
  // the grace is over and the sticker fades to 0.5.
  s.frame(in, {WindowFocusedEvent{true}, WindowFocusedEvent{false}});
  s.h.time.advance_secs(2.5);
  EXPECT_FLOAT_EQ(s.frame(in), 0.5f);
}

TEST(StickerFade, BlurAndPendingClear) {
  Sticker s;
  sf::FadeInput in = idle(0.5f);
  sf::edit_focus_on(s.cells.edit_owner, s.cells.edit_focus, s.id, 0);
  // A blur for a different id is ignored while this sticker owns the editor.
  sf::edit_blur_if_owner(s.cells.edit_owner, "other");
  EXPECT_TRUE(s.owns());
  s.frame(in, {WindowFocusedEvent{false}});
  sf::resign_pending_clear(s.h.ctx, s.id);  // the editor reported focus again
  // With the pending loss cleared, 3 s (past the grace) still show 1.0.
  s.h.time.advance_secs(3);
  EXPECT_FLOAT_EQ(s.frame(in), 1.0f);
  // A blur by the owner itself releases ownership, and the next frame fades.
  sf::edit_blur_if_owner(s.cells.edit_owner, s.id);
  EXPECT_FALSE(s.owns());
  EXPECT_FLOAT_EQ(s.frame(in), 0.5f);
  // Another sticker owning the keyboard does not keep this one opaque.
  sf::edit_focus_on(s.cells.edit_owner, s.cells.edit_focus, "n2", s.h.ctx.time());
  EXPECT_FLOAT_EQ(s.frame(in), 0.5f);
}

TEST(StickerFade, DebugStateText) {
  sf::FadeInput in{.unfocused_alpha = 0.4f, .recent = true, .sheet_open = true};
  // The fields are recent, the edit flag argument, title focus, sheet open, opacity in short form,
  // and the selection tag, joined with |.
  EXPECT_EQ(sf::debug_state(in, false, 1.0f, "none"), "true|false|false|true|1|none");
  EXPECT_EQ(sf::debug_state(sf::FadeInput{}, true, 0.4f, "n1@2.5s"), "false|true|false|false|0.4|n1@2.5s");
  EXPECT_EQ(sf::debug_line("n1", "demote", sf::FadeInput{}, false, 0.4f, "none"),
            "sticky-fade id=n1 chg=demote recent=false edit=false titl=false sheet=false fade=0.40 sel=none");
  // was_full reads the fifth field: 1 and 1.5 count as full, while 0.4, a non-number, fewer than
  // five fields or an empty string do not.
  EXPECT_TRUE(sf::was_full("false|true|false|false|1|none"));
  EXPECT_TRUE(sf::was_full("false|false|false|false|1.5"));
  EXPECT_FALSE(sf::was_full("false|false|false|false|0.4|n1@0.5s"));
  EXPECT_FALSE(sf::was_full("false|false|false|1"));
  EXPECT_FALSE(sf::was_full("false|false|false|false|x|none"));
  EXPECT_FALSE(sf::was_full(""));
  // The label is init when there is no earlier state, promote when opacity rises to full, demote
  // when it falls from full, and hold when only other fields change.
  EXPECT_EQ(sf::change_label(std::nullopt, "a|b|c|d|1|none"), "init");
  EXPECT_EQ(sf::change_label("a|b|c|d|0.4|none", "a|b|c|d|1|none"), "promote");
  EXPECT_EQ(sf::change_label("a|b|c|d|1|none", "a|b|c|d|0.4|none"), "demote");
  EXPECT_EQ(sf::change_label("a|b|c|d|0.4|none", "a|b|c|d|0.4|n1@1.0s"), "hold");
}

// Without a compositor the fade is computed but the sticker is drawn opaque, said once.
TEST(StickerFade, NoCompositorDrawsOpaque) {
  // With a compositor the value passes through unchanged; without one the result is 1.0, and the
  // two fallback calls print a single line that names the first fade, 0.40.
  EXPECT_FLOAT_EQ(sf::shown_opacity(0.4f, true), 0.4f);
  testing::internal::CaptureStderr();
  EXPECT_FLOAT_EQ(sf::shown_opacity(0.4f, false), 1.0f);
  EXPECT_FLOAT_EQ(sf::shown_opacity(0.2f, false), 1.0f);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "bkl-ui: no compositor, stickers are drawn opaque (fade 0.40 not shown)\n");
  EXPECT_FLOAT_EQ(sf::shown_opacity(0.4f, true), 0.4f);
}

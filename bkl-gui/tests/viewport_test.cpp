/*
 * Tests turning ViewportOptions changes into ViewportCommands and the rule for when a registered
 * position may be applied. It also tests the window registry run each root frame, where windows
 * shown through `show_viewport` are created, updated or closed according to what the root pass
 * shows. Commands and repaint requests made inside a pass must reach the frame output.
 */
#include <gtest/gtest.h>

#include "bkl_gui/harness.hpp"

namespace bkl_gui {
namespace {

// Builds undecorated, transparent windows with no taskbar entry at a fixed place and size; only
// the title suffix and the level vary, and the title is what `viewport_id_for_title` derives the
// id from.
ViewportOptions sticker(std::string id, bool topmost) {
  ViewportOptions o;
  o.title = "bkl-sticky-" + id;
  o.position = Pos2{100, 120};
  o.inner_size = Vec2{380, 320};
  o.min_inner_size = Vec2{180, 160};
  o.transparent = true;
  o.decorations = false;
  o.taskbar = false;
  o.window_level = topmost ? WindowLevel::AlwaysOnTop : WindowLevel::Normal;
  return o;
}

TEST(ViewportOptions, DiffYieldsOnlyWhatChanged) {
  ViewportOptions a = sticker("n1", true);
  // Identical options yield no commands.
  EXPECT_TRUE(diff(a, a).empty());

  ViewportOptions b = a;
  b.window_level = WindowLevel::Normal;
  b.position = Pos2{101, 120};
  // The position and the level changed, giving two commands, position first.
  auto cmds = diff(a, b);
  ASSERT_EQ(cmds.size(), 2u);
  EXPECT_EQ(cmds[0], (ViewportCommand{cmd::OuterPosition{{101, 120}}}));
  EXPECT_EQ(cmds[1], ViewportCommand{cmd::Level{WindowLevel::Normal}});

  // Unsetting an option keeps the window as it is.
  ViewportOptions c = a;
  // A reset optional means "not asked for", so going from set to unset sends nothing.
  c.position.reset();
  c.window_level.reset();
  EXPECT_TRUE(diff(a, c).empty());

  // Setting one that was unset is a change; transparency comes first since it recreates.
  ViewportOptions d = c;
  d.visible = false;
  d.transparent = false;
  d.inner_size = Vec2{200, 200};
  // The visibility command comes after the size command.
  cmds = diff(c, d);
  ASSERT_EQ(cmds.size(), 3u);
  EXPECT_EQ(cmds[0], ViewportCommand{cmd::Transparent{false}});
  EXPECT_EQ(cmds[1], (ViewportCommand{cmd::InnerSize{{200, 200}}}));
  EXPECT_EQ(cmds[2], ViewportCommand{cmd::Visible{false}});
}

// A true first argument blocks the position whatever the time. Otherwise it applies when there is
// no recorded move, or when the move is at least 300 ms old: 299 ms is too soon and 300 ms exactly
// is enough.
TEST(ViewportOptions, RegisteredPositionWaitsForDragsAndRecentMoves) {
  ManualTime t;
  Instant now = t.now();
  EXPECT_TRUE(registered_position_applies(false, std::nullopt, now));
  EXPECT_FALSE(registered_position_applies(true, std::nullopt, now));
  EXPECT_FALSE(registered_position_applies(false, now - from_ms(299), now));
  EXPECT_TRUE(registered_position_applies(false, now - from_ms(300), now));
  EXPECT_FALSE(registered_position_applies(true, now - from_ms(5000), now));
}

TEST(WindowRegistry, RegisteredPerRootFrameAndClosedWhenMissing) {
  HeadlessHarness h;
  bool second = true;
  bool topmost = true;
  auto root = [&](Ui& ui) {
    ui.ctx().show_viewport(sticker("a", topmost), [](Ui&) {});
    if (second) ui.ctx().show_viewport(sticker("b", false), [](Ui&) {});
  };
  // A root frame runs the root pass; the registry compares what it showed with the windows it
  // already knows.
  auto f = h.run_root(root);
  ASSERT_EQ(f.out.windows.created.size(), 2u);
  EXPECT_EQ(f.out.windows.created[0].options.title, "bkl-sticky-a");
  EXPECT_TRUE(f.out.windows.closed.empty());
  ViewportId a = viewport_id_for_title("bkl-sticky-a");
  ViewportId b = viewport_id_for_title("bkl-sticky-b");
  EXPECT_EQ(h.ctx.window_by_title("bkl-sticky-b"), b);
  // A title with no registered window maps to the root viewport.
  EXPECT_EQ(h.ctx.window_by_title("bkl"), GuiContext::root());
  // Known viewports are listed as the root first, then the windows in the order they were first
  // shown.
  EXPECT_EQ(h.ctx.known_viewports(), (std::vector<ViewportId>{GuiContext::root(), a, b}));

  // Re-registering unchanged windows changes nothing.
  f = h.run_root(root);
  EXPECT_TRUE(f.out.windows.created.empty());
  EXPECT_TRUE(f.out.windows.updated.empty());
  EXPECT_TRUE(f.out.windows.closed.empty());

  // A changed option becomes a command; a window left out is closed and its state dropped.
  topmost = false;
  second = false;
  // A pending repaint deadline for b, so the closing step can be seen to drop it.
  h.ctx.scheduler()->request_after(b, from_ms(300));
  f = h.run_root(root);
  ASSERT_EQ(f.out.windows.updated.size(), 1u);
  EXPECT_EQ(f.out.windows.updated[0].first, a);
  // Only a's level changed, to Normal, so a gets exactly one command.
  EXPECT_EQ(f.out.windows.updated[0].second,
            (std::vector<ViewportCommand>{cmd::Level{WindowLevel::Normal}}));
  EXPECT_EQ(f.out.windows.closed, std::vector<ViewportId>{b});
  EXPECT_EQ(h.ctx.window_by_title("bkl-sticky-b"), std::nullopt);
  EXPECT_EQ(h.ctx.scheduler()->deadline_of(b), std::nullopt);

  // Coming back later creates it anew.
  second = true;
  f = h.run_root(root);
  // b gets the same id as before, since the id comes from the title.
  ASSERT_EQ(f.out.windows.created.size(), 1u);
  EXPECT_EQ(f.out.windows.created[0].id, b);
}

TEST(WindowRegistry, CommandsFromPassesReachTheOutput) {
  HeadlessHarness h;
  ViewportId w = viewport_id_for_title("w");
  auto f = h.run("w", {}, [&](Ui& ui) {
    ui.ctx().send_viewport_cmd(ui.viewport_id(), cmd::InnerSize{{300, 200}});
    ui.ctx().send_viewport_cmd(ui.viewport_id(), cmd::OuterPosition{{5, 6}});
    // The delayed repaint request applies to the viewport whose pass is running.
    ui.ctx().request_repaint_after(from_ms(250));
    ui.ctx().request_repaint_of(GuiContext::root());
  });
  ASSERT_EQ(f.out.commands.size(), 2u);
  EXPECT_EQ(f.out.commands[0], (std::pair<ViewportId, ViewportCommand>{w, cmd::InnerSize{{300, 200}}}));
  // The root's immediate repaint is listed first even though it was requested second, and w
  // carries its 250 ms delay.
  EXPECT_EQ(f.repaints, (std::vector<RepaintSeen>{{GuiContext::root(), Duration::zero()}, {w, from_ms(250)}}));
}

}  // namespace
}  // namespace bkl_gui

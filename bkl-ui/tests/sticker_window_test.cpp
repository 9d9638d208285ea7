/*
 * Tests how a sticker frame turns into a window title and a set of viewport options, and how
 * comparing two option sets with diff yields the commands that move a window from one set to the
 * other. The StickerFrame is the only input: id_title builds the title from its id, and builder
 * adds the frame's position and size to fixed window flags, with a flag that chooses the window
 * level.
 */
#include <gtest/gtest.h>

#include "bkl_ui/sticker_chrome/sticker_window.hpp"

namespace sw = bkl_ui::sticker_window;
using namespace bkl_gui;

TEST(StickerWindow, TitleIsPrefixAndId) {
  // An empty id still gets the prefix, so the title is never empty.
  EXPECT_EQ(sw::id_title(""), "bkl-sticky-");
  EXPECT_EQ(sw::id_title("20260501-ab12"), "bkl-sticky-20260501-ab12");
}

TEST(StickerWindow, OptionsFromTheFrame) {
  sw::StickerFrame f{"n1", "mint", 500.0f, {40.5f, -12}, {120, 90}};
  ViewportOptions o = sw::builder(f, true);
  EXPECT_EQ(o.title, "bkl-sticky-n1");
  EXPECT_EQ(o.position, (Pos2{40.5f, -12}));
  EXPECT_EQ(o.inner_size, (Vec2{120, 90}));  // stored as is; the toolkit enforces the minimum
  EXPECT_EQ(o.min_inner_size, (Vec2{180, 160}));
  EXPECT_EQ(o.transparent, true);
  EXPECT_EQ(o.decorations, false);
  EXPECT_EQ(o.taskbar, false);
  EXPECT_EQ(o.window_level, WindowLevel::AlwaysOnTop);
  // The window is built inactive, hidden and not resizable.
  EXPECT_FALSE(o.active || o.visible || o.resizable);
  EXPECT_EQ(f.size, (Vec2{120, 90}));
  // Colour and manual height play no part; the same frame gives the same options.
  sw::StickerFrame g = f;
  g.color.reset();
  g.manual_h.reset();
  EXPECT_EQ(sw::builder(g, true), o);
  // Equal option sets diff to no commands at all.
  EXPECT_TRUE(diff(o, sw::builder(f, true)).empty());
}

TEST(StickerWindow, LeavingTopmostSetsTheNormalLevel) {
  sw::StickerFrame f{.id = "n1"};
  // A frame that sets only its id takes a default size of 380 x 320.
  EXPECT_EQ(f.size, (Vec2{380, 320}));
  ViewportOptions top = sw::builder(f, true);
  ViewportOptions normal = sw::builder(f, false);
  EXPECT_EQ(normal.window_level, WindowLevel::Normal);
  // The two sets differ only in the topmost flag, so exactly one Level command comes out.
  auto cmds = diff(top, normal);
  ASSERT_EQ(cmds.size(), 1u);
  EXPECT_EQ(std::get<cmd::Level>(cmds[0]).level, WindowLevel::Normal);
}

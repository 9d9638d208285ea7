// The status menu in our own windows: its rows as lines, the arrow keys' next row and where the
// menu opens for a click near a screen edge.
#include <gtest/gtest.h>

#include "bkl_app/tray/window_menu.hpp"

namespace bkl_app::tray {
namespace {

const TrayLabels EN = TrayLabels::for_locale("en");

TEST(WindowMenu, EveryRowOfTheStatusMenuIsALineAndTheShortcutsFollowTheirHeading) {
  const auto rows = build_menu_spec({"", "Work"}, 1, false, {true, true, true, true, true}, EN, false);
  const auto lines = flatten(rows);
  std::vector<std::string> ids;
  for (const auto& l : lines) {
    if (!l.id.empty() && l.enabled) ids.push_back(l.id);
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"board:", "board:Work", "today", "new-note", "quick-add", "show-edge",
                                            "hide-stickers", "pause-pins", "settings", "export", "import", "migrate",
                                            "exit"}));
  // Every chosen line goes the way the status menu's click goes.
  for (const auto& id : ids) EXPECT_TRUE(route_menu_id(id).has_value()) << id;
  auto heading = std::find_if(lines.begin(), lines.end(), [](const MenuLine& l) { return l.heading; });
  ASSERT_NE(heading, lines.end());
  EXPECT_EQ(heading->label, EN.hotkeys);
  EXPECT_EQ((heading + 1)->label, "Super+Alt+N\u2003" + EN.quick_add);
  EXPECT_FALSE((heading + 1)->enabled);
  EXPECT_EQ(lines[1].checked, std::optional<bool>(true));
}

TEST(WindowMenu, ArrowKeysSkipSeparatorsHeadingsAndInformationAndWrap) {
  const std::vector<MenuLine> lines{{.id = "a"},
                                    {.enabled = false, .separator = true},
                                    {.label = "Shortcuts", .enabled = false, .heading = true},
                                    {.id = "hk", .enabled = false},
                                    {.id = "b"}};
  struct Case {
    int from, dir, want;
  };
  for (const Case& c : std::vector<Case>{{-1, 1, 0}, {-1, -1, 4}, {0, 1, 4}, {4, 1, 0}, {0, -1, 4}, {4, -1, 0}}) {
    EXPECT_EQ(next_choosable(lines, c.from, c.dir), c.want) << c.from << " " << c.dir;
  }
  EXPECT_EQ(next_choosable({}, -1, 1), -1);
}

TEST(WindowMenu, TheMenuOpensAtTheClickAndStaysOnTheScreen) {
  const bkl_gui::Rect screen = bkl_gui::Rect::from_min_max({0, 0}, {1280, 800});
  struct Case {
    bkl_gui::Pos2 at;
    float h;
    bkl_gui::Pos2 want;
  };
  for (const Case& c : std::vector<Case>{
           {{100, 100}, 300, {100, 100}},   // room below and to the right
           {{1200, 100}, 300, {1000, 100}},  // moved left by the menu's width
           {{100, 700}, 300, {100, 400}},   // opens upwards from the click
           {{100, 300}, 900, {100, 0}},     // taller than the screen: from the top
       }) {
    auto o = menu_origin(c.at, c.h, screen);
    EXPECT_EQ(o.x, c.want.x) << c.at.x << "," << c.at.y;
    EXPECT_EQ(o.y, c.want.y) << c.at.x << "," << c.at.y;
  }
}

// A row's words are never cut: the menu is as wide as its widest row, at least its usual width,
// at most the screen's; it opens moved left by that width.
TEST(WindowMenu, TheMenuIsAsWideAsItsWidestRowWithinTheScreen) {
  EXPECT_EQ(menu_width(row_width(120, 40), 1280), MENU_W);
  const float wide = row_width(330, 0);
  EXPECT_EQ(wide, 8 + 22 + 330 + 12);
  EXPECT_EQ(menu_width(wide, 1280), wide);
  EXPECT_EQ(menu_width(wide, 300), 300);
  const bkl_gui::Rect screen = bkl_gui::Rect::from_min_max({0, 0}, {1280, 800});
  EXPECT_EQ(menu_origin({1200, 100}, 300, screen, wide).x, 1280 - wide);
}

}  // namespace
}  // namespace bkl_app::tray

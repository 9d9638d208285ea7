// The status menu in our own windows: its rows as lines, the arrow keys' next row and where the
// menu opens for a click near a screen edge.
#include <gtest/gtest.h>

#include "bkl_app/tray/window_menu.hpp"
#include "bkl_gui/harness.hpp"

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

// The open menu's window under synthetic input, with the status menu's rows (the inbox only).
struct MenuWindow {
  bkl_gui::HeadlessHarness h;
  MenuPopup m;
  bkl_ui::ext::SharedExtQueue ext = bkl_ui::ext::make_ext_queue();
  float height;
  explicit MenuWindow(float window_h = 0) {
    m.lines = flatten(build_menu_spec({""}, 0, false, {true, true, true, true, true}, EN, false));
    m.open = true;
    height = window_h > 0 ? window_h : menu_height(m.lines);
    frame({});
  }
  void frame(std::vector<bkl_gui::InputEvent> events) {
    h.time.advance_ms(16);
    h.run(MENU_TITLE, std::move(events), [&](bkl_gui::Ui& ui) { menu_pass(ui, m, ext); }, {MENU_W, height});
  }
  static bkl_gui::InputEvent key(bkl_gui::Key k) { return bkl_gui::KeyEvent{k, true, false, {}}; }
  std::vector<bkl_ui::ext::ExtEvent> chosen() { return ext->drain(); }
};

// Keys typed faster than frames arrive in one frame: each arrow press moves one row, so four
// Down presses and Return choose the fourth row, wherever the frames fall.
TEST(WindowMenu, EveryArrowPressInOneFrameMovesOneRow) {
  using bkl_gui::Key;
  using Ev = bkl_ui::ext::ExtEvent;
  struct Case {
    const char* what;
    std::vector<Key> keys;
    Ev want;
  };
  const std::vector<Case> cases{
      {"four Down: Inbox, Today, New note, Quick add", {Key::ArrowDown, Key::ArrowDown, Key::ArrowDown, Key::ArrowDown},
       Ev{Ev::OpenQuickAdd{}}},
      {"four Up from the end: Exit, Migrate, Import, Export", {Key::ArrowUp, Key::ArrowUp, Key::ArrowUp, Key::ArrowUp},
       Ev{Ev::Export{}}},
      {"in the order typed: Down to Inbox, Up wraps to Exit, Up to Migrate",
       {Key::ArrowDown, Key::ArrowUp, Key::ArrowUp}, Ev{Ev::Migrate{}}},
  };
  for (const auto& c : cases) {
    MenuWindow w;
    std::vector<bkl_gui::InputEvent> events;
    for (Key k : c.keys) events.push_back(MenuWindow::key(k));
    events.push_back(MenuWindow::key(Key::Enter));
    w.frame(std::move(events));
    EXPECT_EQ(w.chosen(), std::vector<Ev>{c.want}) << c.what;
    EXPECT_TRUE(w.m.closing) << c.what;
  }
}

// The pointer and the keys act in the order they came. Return chooses the row the keys reached
// even when the pointer moves onto another row in the same frame; the place where the menu opened
// under the pointer chooses nothing until the pointer moves.
TEST(WindowMenu, ThePointerAndTheKeysActInTheOrderTheyCame) {
  using bkl_gui::Key;
  using Ev = bkl_ui::ext::ExtEvent;
  using Frames = std::vector<std::vector<bkl_gui::InputEvent>>;
  // The pointer over the middle of the line with this id.
  const auto lines = MenuWindow().m.lines;
  const auto at_row = [&](std::string_view id) {
    float y = MENU_PAD;
    for (const auto& l : lines) {
      const float h = l.separator ? MENU_SEP_H : MENU_ROW_H;
      if (l.id == id) break;
      y += h;
    }
    return bkl_gui::InputEvent{bkl_gui::PointerMovedEvent{{100, y + MENU_ROW_H / 2}}};
  };
  const auto key = MenuWindow::key;
  struct Case {
    const char* what;
    Frames frames;
    std::vector<Ev> want;
  };
  const std::vector<Case> cases{
      {"opened under the pointer, Return at once", {{at_row("today")}, {key(Key::Enter)}}, {}},
      {"four Up and Return, then the pointer moves onto Today",
       {{at_row("board:")},
        {key(Key::ArrowUp), key(Key::ArrowUp), key(Key::ArrowUp), key(Key::ArrowUp), key(Key::Enter),
         at_row("today")}},
       {Ev{Ev::Export{}}}},
      {"the pointer moves onto Today, then Down and Return",
       {{at_row("board:")}, {at_row("today"), key(Key::ArrowDown), key(Key::Enter)}},
       {Ev{Ev::NewNote{}}}},
  };
  for (const auto& c : cases) {
    MenuWindow w;
    for (const auto& f : c.frames) w.frame(f);
    EXPECT_EQ(w.chosen(), c.want) << c.what;
  }
}

// A menu taller than its window: the wheel scrolls its rows no further than its last one, a row
// reached with the arrow keys is scrolled into view, and a click chooses the row drawn under it.
TEST(WindowMenu, AMenuTallerThanItsWindowScrollsToItsLastRows) {
  using bkl_gui::Key;
  using Ev = bkl_ui::ext::ExtEvent;
  MenuWindow w(300);
  const float overflow = menu_height(w.m.lines) - 300;
  ASSERT_GT(overflow, 200);
  w.frame({bkl_gui::WheelEvent{{0, -100}, {}}});
  EXPECT_EQ(w.m.scroll, 100);
  w.frame({bkl_gui::WheelEvent{{0, -5000}, {}}});
  EXPECT_EQ(w.m.scroll, overflow);
  w.frame({bkl_gui::WheelEvent{{0, 5000}, {}}});
  EXPECT_EQ(w.m.scroll, 0);
  // Up from nothing chosen: Exit, the last row, comes into view at the window's bottom.
  w.frame({MenuWindow::key(Key::ArrowUp)});
  EXPECT_EQ(w.m.scroll, overflow - MENU_PAD);
  EXPECT_EQ(w.m.lines[size_t(w.m.hover)].id, "exit");
  // The row under the window's bottom inset is Exit: a click there quits.
  const bkl_gui::Pos2 exit_row{100, 300 - MENU_ROW_H / 2};
  w.frame({bkl_gui::PointerMovedEvent{exit_row}});
  w.frame({bkl_gui::PointerButtonEvent{exit_row, bkl_gui::PointerButton::Primary, true, {}},
           bkl_gui::PointerButtonEvent{exit_row, bkl_gui::PointerButton::Primary, false, {}}});
  EXPECT_EQ(w.chosen(), std::vector<Ev>{Ev{Ev::Quit{}}});
}

}  // namespace
}  // namespace bkl_app::tray

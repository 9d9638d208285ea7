// The right-click menu on a screen shorter than the menu (the rig started with
// BKL_RIG_SCREEN=1280x480): it lies whole on the screen, as tall as the screen, and its rows scroll
// with the wheel and the arrow keys, so that its last rows can be reached and chosen. Elsewhere the
// scenario is skipped.
#include "key_holder.hpp"
#include "scenario.hpp"

namespace {

using namespace bkl_scenario;
using ShortScreen = BaseFolder;

// The screen's height, as the X server reports it; 0 when unknown.
int screen_height() {
  const std::string geometry = xdo_out("getdisplaygeometry");
  const auto blank = geometry.find(' ');
  return blank == std::string::npos ? 0 : std::atoi(geometry.c_str() + blank + 1);
}

TEST_F(ShortScreen, TheMenuScrollsToItsLastRowsAndTheyCanBeChosen) {
  const int screen_h = screen_height();
  if (screen_h == 0 || screen_h >= 600) GTEST_SKIP() << "needs a screen shorter than the menu (BKL_RIG_SCREEN=1280x480)";
  KeyHolder other(base / "other-keys");
  ASSERT_TRUE(other.start()) << KeyHolder::focused_title();
  Brisklet p(base);
  json d;
  const std::optional<Win> w = welcome_window_started(p, d);
  ASSERT_TRUE(w);

  // A right click on the sticker's title row, right of the corner the other program's window may
  // cover; the menu takes the keyboard and fills the screen's height, whole on the screen.
  std::optional<Win> m;
  auto open_menu = [&] {
    ASSERT_EQ(xdo(fmt::format("mousemove --sync {} {} click 3", w->x + 200, w->y + 19)), 0);
    ASSERT_TRUE(eventually([&] { return KeyHolder::focused_title() == "bkl-menu"; }, 10s))
        << KeyHolder::focused_title();
    ASSERT_EQ(p.ask("wait-frames 3"), "ok");
    m = window(d = p.dump(), "bkl-menu");
    ASSERT_TRUE(m) << d.dump();
    EXPECT_EQ(m->h, screen_h) << "a menu taller than the screen is cut to it";
    EXPECT_TRUE(m->x >= 0 && m->y >= 0 && m->x + m->w <= 1280 && m->y + m->h <= screen_h)
        << m->x << "," << m->y << " " << m->w << "x" << m->h;
  };

  // The arrow keys, typed at once and taken in order: Up from nothing chosen goes to Exit at the
  // bottom (scrolled into view), Down wraps to the first row, three more go to Quick add; Return
  // opens quick capture.
  open_menu();
  EXPECT_TRUE(shot(p, "-", base / "menu-top.png"));
  ASSERT_EQ(xdo("key --delay 0 Up Down Down Down Down Return"), 0);
  ASSERT_TRUE(eventually([&] { return KeyHolder::focused_title() == "bkl-quick-add"; }, 20s))
      << KeyHolder::focused_title() << "; " << (d = p.dump()).dump() << "\n" << read(p.err);
  EXPECT_FALSE(window(d = p.dump(), "bkl-menu").has_value()) << d.dump();
  ASSERT_EQ(xdo("key Escape"), 0);
  ASSERT_TRUE(eventually([&] { return !window(d = p.dump(), "bkl-quick-add").has_value(); }, 10s)) << d.dump();

  // The wheel scrolls the rows to the menu's end: Exit is then the row at the window's bottom,
  // above its inset, and a click on it quits with everything flushed.
  open_menu();
  ASSERT_EQ(xdo("click --repeat 6 --delay 40 5"), 0);
  ASSERT_TRUE(p.settled("bkl-menu"));
  EXPECT_TRUE(shot(p, "-", base / "menu-scrolled.png"));
  ASSERT_EQ(xdo(fmt::format("mousemove --sync {} {}", m->x + 100, m->y + m->h - 6 - 11)), 0);
  ASSERT_TRUE(p.settled("bkl-menu"));
  ASSERT_EQ(xdo("click 1"), 0);
  auto status = p.wait_exit(30s);
  ASSERT_TRUE(status) << "still running";
  EXPECT_EQ(*status, 0) << read(p.err);
  EXPECT_TRUE(p.said("bkl-app: exit (flush done, exit 0)")) << read(p.err);
  EXPECT_TRUE(other.keys().empty()) << joined(other.keys());
}

}  // namespace

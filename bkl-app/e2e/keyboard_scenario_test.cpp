// The keyboard as a desktop user meets it: another program holds the focus when the program
// starts and keeps it (no window of ours takes it on its own), the quick-capture hotkey brings up
// a window that takes the keyboard from that program, the typed line becomes a note, and the other
// program receives none of the keys meant for us. The settings hotkey does the same; Escape closes
// both without a click first, and Ctrl+Q quits.
#include <algorithm>
#include <array>
#include <set>
#include <sstream>

#include "key_holder.hpp"
#include "scenario.hpp"

namespace {

using namespace bkl_scenario;
using Keyboard = BaseFolder;

// Presses the new-note hotkey and waits for the new sticker: its note id, empty when none came.
std::string new_sticker_by_hotkey(Brisklet& p, json& d) {
  const auto before = sticker_ids(d = p.dump());
  EXPECT_EQ(xdo("key super+alt+shift+n"), 0);
  std::string fresh;
  EXPECT_TRUE(eventually(
      [&] {
        for (const auto& s : sticker_ids(d = p.dump())) {
          if (std::find(before.begin(), before.end(), s) == before.end()) fresh = s;
        }
        return !fresh.empty();
      },
      20s))
      << d.dump();
  return fresh;
}

// A first start: the welcome sticker's note id once its editor is attached, empty when it never was.
std::string welcome_attached(Brisklet& p, json& d) {
  const std::string welcome = welcome_started(p, d);
  if (welcome.empty() || !eventually([&] { return p.said("[ntv] ui attach " + welcome); }, 20s)) return {};
  return welcome;
}

// A first start whose welcome sticker is attached and, some frames on, has left the keyboard with
// the other program: the sticker's note id, empty when it never attached or took the keyboard.
std::string welcome_left_the_keyboard(Brisklet& p, json& d) {
  const std::string welcome = welcome_attached(p, d);
  if (welcome.empty() || p.ask("wait-frames 5") != "ok" || KeyHolder::focused_title() != KeyHolder::TITLE) return {};
  return welcome;
}

TEST_F(Keyboard, HotkeyWindowsTakeTheKeyboardFromAnotherProgramAndGiveItNothing) {
  KeyHolder other(base / "other-keys");
  ASSERT_TRUE(other.start()) << KeyHolder::focused_title();

  // A first start: the welcome sticker and the edge strip appear, and the other program keeps
  // the keyboard.
  Brisklet p(base);
  json d;
  const std::string welcome = welcome_attached(p, d);
  ASSERT_FALSE(welcome.empty()) << read(p.err);
  ASSERT_TRUE(eventually([&] { return window(d = p.dump(), "bkl-edgeboard").has_value(); }, 10s)) << d.dump();
  ASSERT_EQ(p.ask("wait-frames 5"), "ok");
  EXPECT_EQ(KeyHolder::focused_title(), KeyHolder::TITLE);
  ASSERT_EQ(xdo("type --delay 30 ls"), 0);
  ASSERT_TRUE(eventually([&] { return other.keys().size() == 2; }, 5s)) << joined(other.keys());
  EXPECT_EQ(other.keys(), (std::vector<std::string>{"l", "s"}));

  // The quick-capture hotkey: its window takes the keyboard; the line and its Return go there.
  ASSERT_EQ(xdo("key super+alt+n"), 0);
  ASSERT_TRUE(eventually([&] { return window(d = p.dump(), "bkl-quick-add").has_value(); }, 20s)) << d.dump();
  ASSERT_TRUE(eventually([&] { return KeyHolder::focused_title() == "bkl-quick-add"; }, 5s))
      << KeyHolder::focused_title();
  ASSERT_EQ(xdo("type --delay 30 'Water the plants'"), 0);
  ASSERT_EQ(p.ask("wait-frames 3"), "ok");
  EXPECT_TRUE(shot(p, "bkl-quick-add", base / "quick-typed.png"));
  ASSERT_EQ(xdo("key Return"), 0);
  std::string id;
  ASSERT_TRUE(eventually(
      [&] {
        for (const auto& n : (d = p.dump()).value("notes", json::array())) {
          if (n["title"] == "Water the plants") id = n["id"];
        }
        return !id.empty();
      },
      10s))
      << d.dump() << read(p.err);
  const fs::path file = p.vault / (*note(d, id))["path"].get<std::string>();
  EXPECT_TRUE(eventually([&] { return read(file).find("Water the plants") != std::string::npos; }, 5s));
  EXPECT_TRUE(eventually([&] { return !window(d = p.dump(), "bkl-quick-add").has_value(); }, 10s)) << d.dump();
  EXPECT_EQ(other.keys(), (std::vector<std::string>{"l", "s"})) << joined(other.keys());
  // Closed, it gives the keyboard back to the program the user was typing into.
  EXPECT_TRUE(eventually([&] { return KeyHolder::focused_title() == KeyHolder::TITLE; }, 5s))
      << KeyHolder::focused_title();

  // Opened again, Escape alone closes it and no note is made.
  const size_t notes = md_files(p.vault);
  ASSERT_EQ(xdo("key super+alt+n"), 0);
  ASSERT_TRUE(eventually([&] { return KeyHolder::focused_title() == "bkl-quick-add"; }, 20s))
      << KeyHolder::focused_title();
  ASSERT_EQ(xdo("key Escape"), 0);
  EXPECT_TRUE(eventually([&] { return !window(d = p.dump(), "bkl-quick-add").has_value(); }, 10s)) << d.dump();
  EXPECT_TRUE(eventually([&] { return (d = p.dump()).value("quick_open", true) == false; }, 5s)) << d.dump();
  EXPECT_EQ(md_files(p.vault), notes);
  EXPECT_TRUE(eventually([&] { return KeyHolder::focused_title() == KeyHolder::TITLE; }, 5s))
      << KeyHolder::focused_title();

  // The settings hotkey: the window takes the keyboard and Escape closes it.
  ASSERT_EQ(xdo("key super+alt+comma"), 0);
  ASSERT_TRUE(eventually([&] { return window(d = p.dump(), "bkl-settings").has_value(); }, 20s)) << d.dump();
  ASSERT_TRUE(eventually([&] { return KeyHolder::focused_title() == "bkl-settings"; }, 5s))
      << KeyHolder::focused_title();
  ASSERT_EQ(xdo("key Escape"), 0);
  EXPECT_TRUE(eventually([&] { return !window(d = p.dump(), "bkl-settings").has_value(); }, 10s)) << d.dump();
  EXPECT_EQ(other.keys(), (std::vector<std::string>{"l", "s"})) << joined(other.keys());
  EXPECT_TRUE(eventually([&] { return KeyHolder::focused_title() == KeyHolder::TITLE; }, 5s))
      << KeyHolder::focused_title();

  // The new-note hotkey: the new sticker's editor takes the keyboard, so what is typed next goes
  // into the new note.
  const std::string fresh = new_sticker_by_hotkey(p, d);
  ASSERT_FALSE(fresh.empty());
  ASSERT_TRUE(eventually([&] { return p.said("[ntv] edit enter " + fresh); }, 10s))
      << read(p.err) << "\nthe new sticker: "
      << output_of("timeout 10 xprop -name 'bkl-sticky-" + fresh + "' _NET_WM_STATE _NET_WM_USER_TIME WM_HINTS 2>&1")
      << "\nthe focus: " << KeyHolder::focused_title() << "; "
      << output_of("timeout 10 xprop -root _NET_ACTIVE_WINDOW 2>&1")
      << output_of("timeout 10 xprop -name '" + std::string(KeyHolder::TITLE) + "' _NET_WM_USER_TIME 2>&1");
  ASSERT_TRUE(eventually([&] { return KeyHolder::focused_title() == "bkl-sticky-" + fresh; }, 5s))
      << KeyHolder::focused_title();
  ASSERT_EQ(xdo("type --delay 30 'Buy stamps'"), 0);
  const fs::path fresh_file = p.vault / (*note(d = p.dump(), fresh))["path"].get<std::string>();
  EXPECT_TRUE(eventually([&] { return read(fresh_file).find("Buy stamps") != std::string::npos; }, 10s))
      << read(fresh_file);
  EXPECT_EQ(other.keys(), (std::vector<std::string>{"l", "s"})) << joined(other.keys());

  // Ctrl+Q in one of our windows quits through the same flush as the status menu's Exit.
  ASSERT_EQ(xdo("key super+alt+n"), 0);
  ASSERT_TRUE(eventually([&] { return KeyHolder::focused_title() == "bkl-quick-add"; }, 20s))
      << KeyHolder::focused_title();
  ASSERT_EQ(xdo("key ctrl+q"), 0);
  auto status = p.wait_exit(30s);
  ASSERT_TRUE(status) << "still running";
  EXPECT_EQ(*status, 0) << read(p.err);
  EXPECT_TRUE(p.said("bkl-app: exit (flush done, exit 0)")) << read(p.err);
  EXPECT_EQ(other.keys(), (std::vector<std::string>{"l", "s"})) << joined(other.keys());
}

// Without a status-area host the status menu's rows are on a right click of a sticker's title row:
// the menu takes the keyboard, Escape closes it, and either way out quits with everything flushed:
// the arrow keys and Enter on Exit, the last row, or Ctrl+Q, the quit key in every other window of
// ours. The other program gets none of those keys. The second run starts on the vault the first
// one left, whose layout brings the welcome sticker back.
TEST_F(Keyboard, TheStatusMenuOpensOnARightClickOfAStickerTitleRow) {
  KeyHolder other(base / "other-keys");
  ASSERT_TRUE(other.start()) << KeyHolder::focused_title();
  for (const std::string quit_keys : {"Up Return", "ctrl+q"}) {
    SCOPED_TRACE(quit_keys);
    Brisklet p(base);
    json d;
    const std::optional<Win> w = welcome_window_started(p, d);
    ASSERT_TRUE(w);

    // The middle of the title row: the other program's window (top left) may be in front of the
    // sticker's corner once it has the keyboard back. Each click lands a little further right:
    // xdotool waits for a pointer already where it is sent to move there, for seconds.
    int clicks = 0;
    auto open_menu = [&] {
      ASSERT_EQ(xdo(fmt::format("mousemove --sync {} {} click 3", w->x + 200 + 10 * clicks++, w->y + 19)), 0);
      ASSERT_TRUE(eventually([&] { return window(d = p.dump(), "bkl-menu").has_value(); }, 10s)) << d.dump();
      ASSERT_TRUE(eventually([&] { return KeyHolder::focused_title() == "bkl-menu"; }, 5s))
          << KeyHolder::focused_title();
    };
    open_menu();
    ASSERT_EQ(p.ask("wait-frames 3"), "ok");
    EXPECT_TRUE(shot(p, "-", base / "menu.png"));
    ASSERT_EQ(xdo("key Escape"), 0);
    EXPECT_TRUE(eventually([&] { return !window(d = p.dump(), "bkl-menu").has_value(); }, 10s)) << d.dump();

    open_menu();
    ASSERT_EQ(xdo("key " + quit_keys), 0);
    auto status = p.wait_exit(30s);
    ASSERT_TRUE(status) << "still running";
    EXPECT_EQ(*status, 0) << read(p.err);
    EXPECT_TRUE(p.said("bkl-app: exit (flush done, exit 0)")) << read(p.err);
    EXPECT_TRUE(other.keys().empty()) << joined(other.keys());
  }
}

// A start (with the environment given), quit, and its stickers saved at the places given for the
// next start (as many places as stickers: the welcome sticker's on a first start); the stickers'
// window titles, in the order of the places.
std::vector<std::string> stickers_saved_at(const fs::path& base, const std::vector<std::pair<int, int>>& places,
                                           std::vector<std::string> env = {}) {
  json d;
  {
    Brisklet first(base);
    first.start(std::move(env));
    EXPECT_TRUE(first.connect()) << read(first.err);
    EXPECT_TRUE(eventually([&] { return sticker_ids(d = first.dump()).size() == places.size(); }, 60s)) << d.dump();
    if (sticker_ids(d).size() != places.size()) return {};
    first.quit();
  }
  fs::path layout;
  for (const auto& e : fs::directory_iterator(base / "vault" / ".brisklet")) {
    if (e.path().filename().string().ends_with(".layout.json")) layout = e.path();
  }
  EXPECT_FALSE(layout.empty());
  if (layout.empty()) return {};
  json saved = json::parse(read(layout));
  EXPECT_EQ(saved.size(), places.size()) << saved.dump();
  if (saved.size() != places.size()) return {};
  std::vector<std::string> titles;
  for (size_t i = 0; i < places.size(); ++i) {
    saved[i]["x"] = places[i].first;
    saved[i]["y"] = places[i].second;
    titles.push_back("bkl-sticky-" + saved[i]["id"].get<std::string>());
  }
  std::ofstream(layout, std::ios::trunc) << saved.dump();
  return titles;
}

// A first start, quit, and its welcome sticker saved at (x, y) for the next start; the sticker's
// window title.
std::string welcome_saved_at(const fs::path& base, int x, int y) {
  const auto titles = stickers_saved_at(base, {{x, y}});
  return titles.empty() ? std::string() : titles[0];
}

// A sticker saved at a place no screen shows (2900,1900 on the rig's 1280 x 800 screen) comes back
// onto the screen at the next start, whole; the other program keeps the keyboard meanwhile.
TEST_F(Keyboard, AStickerSavedOffEveryScreenComesBackOntoIt) {
  KeyHolder other(base / "other-keys");
  ASSERT_TRUE(other.start()) << KeyHolder::focused_title();
  json d;
  const std::string title = welcome_saved_at(base, 2900, 1900);
  ASSERT_FALSE(title.empty());

  Brisklet p(base);
  p.start();
  ASSERT_TRUE(p.connect()) << read(p.err);
  std::optional<Win> w;
  ASSERT_TRUE(eventually(
      [&] {
        w = window(d = p.dump(), title);
        // Whole on the screen, in its bottom right corner (its height follows its text).
        return w && w->x + w->w == 1280 && w->y + w->h == 800;
      },
      30s))
      << d.dump();
  EXPECT_EQ(KeyHolder::focused_title(), KeyHolder::TITLE);
  p.quit();
}

// Two stickers saved off the screen on the same side come back onto it apart, not one exactly on
// the other where it would hide it: the first in the bottom right corner, the second a step up and
// left of it (on the rig's 1280 x 800 screen; on a screen as low as a sticker, left of it).
TEST_F(Keyboard, TwoStickersSavedOffTheScreenOnOneSideComeBackApart) {
  KeyHolder other(base / "other-keys");
  ASSERT_TRUE(other.start()) << KeyHolder::focused_title();
  fs::create_directories(base / "vault");
  std::ofstream(base / "vault" / "milk.md") << "---\nid: off001\npinned: false\n---\nBuy milk\ntwo litres\n";
  std::ofstream(base / "vault" / "mum.md") << "---\nid: off002\npinned: false\n---\nCall mum\non Sunday\n";
  // The notes float as stickers at the first start, and are saved off the screen.
  const auto titles = stickers_saved_at(base, {{2900, 1900}, {3100, 1700}}, {"BKL_SHEET=float"});
  ASSERT_EQ(titles.size(), 2u);

  Brisklet p(base);
  p.start();
  ASSERT_TRUE(p.connect()) << read(p.err);
  json d;
  int sw = 0, sh = 0;
  std::sscanf(xdo_out("getdisplaygeometry").c_str(), "%d %d", &sw, &sh);
  std::optional<Win> a, b;
  auto on_screen = [&](const std::optional<Win>& w) {
    return w && w->x >= 0 && w->y >= 0 && w->x + w->w <= sw && w->y + w->h <= sh;
  };
  ASSERT_TRUE(eventually(
      [&] {
        d = p.dump();
        a = window(d, titles[0]);
        b = window(d, titles[1]);
        return on_screen(a) && on_screen(b);
      },
      30s))
      << d.dump();
  ASSERT_TRUE(p.settled(titles[1]));
  a = window(d = p.dump(), titles[0]);
  b = window(d, titles[1]);
  ASSERT_TRUE(a && b) << d.dump();
  EXPECT_GT(std::max(std::abs(a->x - b->x), std::abs(a->y - b->y)), 16)
      << titles[0] << " at " << a->x << "," << a->y << " and " << titles[1] << " at " << b->x << "," << b->y;
  EXPECT_TRUE(shot(p, "-", base / "two-brought-back.png"));
  EXPECT_EQ(KeyHolder::focused_title(), KeyHolder::TITLE);
  p.quit();
}

// The right-click menu (280 wide and taller than half the rig's 800-point screen) lies whole on
// the screen wherever it opens: from the title row of a sticker low on the screen it opens upward,
// from the board header near the right edge it opens leftward.
TEST_F(Keyboard, TheMenuLiesWholeOnTheScreenAtItsEdges) {
  KeyHolder other(base / "other-keys");
  ASSERT_TRUE(other.start()) << KeyHolder::focused_title();
  const std::string title = welcome_saved_at(base, 300, 400);
  ASSERT_FALSE(title.empty());
  Brisklet p(base);
  p.start();
  ASSERT_TRUE(p.connect()) << read(p.err);
  json d;
  std::optional<Win> w;
  ASSERT_TRUE(eventually([&] { return (w = window(d = p.dump(), title)) && w->y >= 380; }, 30s)) << d.dump();
  ASSERT_EQ(p.ask("wait-frames 3"), "ok");

  auto menu_opened_at = [&](int x, int y, const std::string& png) {
    ASSERT_EQ(xdo(fmt::format("mousemove --sync {} {} click 3", x, y)), 0);
    std::optional<Win> m;
    ASSERT_TRUE(eventually([&] { return (m = window(d = p.dump(), "bkl-menu")).has_value(); }, 10s)) << d.dump();
    ASSERT_EQ(p.ask("wait-frames 3"), "ok");
    m = window(d = p.dump(), "bkl-menu");
    ASSERT_TRUE(m);
    EXPECT_GT(m->h, 400) << "the whole status menu";
    EXPECT_TRUE(m->x >= 0 && m->y >= 0 && m->x + m->w <= 1280 && m->y + m->h <= 800)
        << "opened at " << x << "," << y << ": " << m->x << "," << m->y << " " << m->w << "x" << m->h;
    EXPECT_TRUE(shot(p, "-", base / png));
    ASSERT_EQ(xdo("key Escape"), 0);
    EXPECT_TRUE(eventually([&] { return !window(d = p.dump(), "bkl-menu").has_value(); }, 10s)) << d.dump();
  };
  menu_opened_at(w->x + 60, 415, "menu-low.png");

  // The board slides in at the right edge; its header is near the screen's right side.
  ASSERT_EQ(xdo("mousemove --sync 1279 400"), 0);
  std::optional<Win> b;
  ASSERT_TRUE(eventually([&] { return (b = window(d = p.dump(), "bkl-edgeboard")) && b->w >= 300 && b->x < 1000; },
                         10s))
      << d.dump();
  ASSERT_EQ(xdo(fmt::format("mousemove --sync {} {}", b->x + 150, b->y + 200)), 0);
  ASSERT_TRUE(p.settled("bkl-edgeboard"));
  menu_opened_at(1100, b->y + 20, "menu-right.png");
  p.quit();
}

// The board slides open under the pointer without taking the keyboard; a click in its list, where
// nothing takes letters, leaves the keyboard with the program the user was in. The menu opened from
// its header takes it, and after Escape on it the keyboard goes back to that program when the
// board folds away to its strip at the edge (the menu hands the keyboard back to the board, which
// must then pass it on, not back to the menu that is gone). Keys typed then reach that program.
TEST_F(Keyboard, TheBoardGivesTheKeyboardBackWhenItFoldsAway) {
  KeyHolder other(base / "other-keys");
  ASSERT_TRUE(other.start()) << KeyHolder::focused_title();
  Brisklet p(base);
  json d;
  ASSERT_FALSE(welcome_started(p, d).empty());
  ASSERT_TRUE(eventually([&] { return window(d = p.dump(), "bkl-edgeboard").has_value(); }, 10s)) << d.dump();
  ASSERT_EQ(p.ask("wait-frames 5"), "ok");
  size_t typed = 0;

  auto board_opens = [&] {
    std::optional<Win> b;
    EXPECT_EQ(xdo("mousemove --sync 1279 400"), 0);
    // Open and at rest: 340 wide, 10 points from the edge.
    EXPECT_TRUE(eventually([&] { return (b = window(d = p.dump(), "bkl-edgeboard")) && b->w >= 300 && b->x <= 940; },
                           10s))
        << d.dump();
    EXPECT_EQ(p.ask("wait-frames 3"), "ok");
    // Only hovered, it leaves the keyboard where it is.
    EXPECT_EQ(KeyHolder::focused_title(), KeyHolder::TITLE);
    return b.value_or(Win{});
  };
  auto folded_and_given_back = [&](const std::string& step) {
    ASSERT_EQ(xdo("mousemove --sync 600 700"), 0);
    std::optional<Win> b;
    EXPECT_TRUE(eventually([&] { return (b = window(d = p.dump(), "bkl-edgeboard")) && b->w <= 10; }, 10s))
        << step << " " << d.dump();
    EXPECT_TRUE(eventually([&] { return KeyHolder::focused_title() == KeyHolder::TITLE; }, 5s))
        << step << ": " << KeyHolder::focused_title();
    ASSERT_EQ(xdo("type --delay 30 x"), 0);
    ++typed;
    EXPECT_TRUE(eventually([&] { return other.keys().size() == typed; }, 5s)) << step << ": " << joined(other.keys());
  };

  // A click in the list (below its rows): the letters typed right after it reach the program.
  Win b = board_opens();
  ASSERT_EQ(xdo(fmt::format("mousemove --sync {} {}", b.x + 170, b.y + b.h - 120)), 0);
  ASSERT_TRUE(p.settled("bkl-edgeboard"));
  ASSERT_EQ(xdo("click 1 sleep 0.02 type --delay 30 x"), 0);
  ++typed;
  EXPECT_TRUE(eventually([&] { return other.keys().size() == typed; }, 5s)) << joined(other.keys());
  EXPECT_EQ(KeyHolder::focused_title(), KeyHolder::TITLE);
  folded_and_given_back("after a click in the list");

  // The menu from the header takes it; Escape closes the menu and the board folds away.
  b = board_opens();
  ASSERT_EQ(xdo(fmt::format("mousemove --sync {} {}", b.x + 170, b.y + 20)), 0);
  ASSERT_TRUE(p.settled("bkl-edgeboard"));
  ASSERT_EQ(xdo("click 3"), 0);
  ASSERT_TRUE(eventually([&] { return KeyHolder::focused_title() == "bkl-menu"; }, 10s)) << KeyHolder::focused_title();
  ASSERT_EQ(xdo("key Escape"), 0);
  EXPECT_TRUE(eventually([&] { return !window(d = p.dump(), "bkl-menu").has_value(); }, 10s)) << d.dump();
  folded_and_given_back("after Escape on the header's menu");
  p.quit();
}

// Whether the window titled `upper` is stacked above the one titled `lower`, as the window manager
// lists its windows from the bottom up.
bool stacked_above(const std::string& upper, const std::string& lower) {
  auto id_of = [](const std::string& title) {
    const std::string out = xdo_out("search --name '^" + title + "$'");
    return out.empty() ? 0UL : std::stoul(out.substr(0, out.find('\n')));
  };
  const unsigned long u = id_of(upper), l = id_of(lower);
  const std::string list = output_of("timeout 10 xprop -root _NET_CLIENT_LIST_STACKING 2>/dev/null");
  std::vector<unsigned long> order;
  for (size_t at = list.find("0x"); at != std::string::npos; at = list.find("0x", at + 2)) {
    order.push_back(std::stoul(list.substr(at), nullptr, 16));
  }
  auto pu = std::find(order.begin(), order.end(), u), pl = std::find(order.begin(), order.end(), l);
  return u && l && pu != order.end() && pl != order.end() && pu > pl;
}

// Five new stickers made one after another with the hotkey each open where no other sticker lies
// (windows settle a few points off the place they are put at), and none opens under the welcome
// sticker, which is kept above other windows while it is fresh: each takes the keyboard in sight.
TEST_F(Keyboard, FiveNewStickersOpenApartAndAboveTheWelcomeSticker) {
  KeyHolder other(base / "other-keys");
  ASSERT_TRUE(other.start()) << KeyHolder::focused_title();
  Brisklet p(base);
  json d;
  const std::string id = welcome_started(p, d);
  ASSERT_FALSE(id.empty());
  const std::string welcome = "bkl-sticky-" + id;
  ASSERT_TRUE(eventually([&] { return window(d = p.dump(), welcome).has_value(); }, 10s)) << d.dump();
  std::vector<std::string> titles{welcome};
  for (int i = 0; i < 5; ++i) {
    const std::string fresh = new_sticker_by_hotkey(p, d);
    ASSERT_FALSE(fresh.empty());
    const std::string title = "bkl-sticky-" + fresh;
    ASSERT_TRUE(eventually([&] { return KeyHolder::focused_title() == title; }, 10s)) << KeyHolder::focused_title();
    EXPECT_TRUE(eventually([&] { return stacked_above(title, welcome); }, 5s))
        << "sticker " << i + 1 << "; the welcome sticker's state: "
        << output_of("timeout 10 xprop -name '" + welcome + "' _NET_WM_STATE 2>&1")
        << "; the new one's: " << output_of("timeout 10 xprop -name '" + title + "' _NET_WM_STATE 2>&1")
        << "; stacking: " << output_of("timeout 10 xprop -root _NET_CLIENT_LIST_STACKING 2>&1")
        << "; welcome " << xdo_out("search --name '^" + welcome + "$'") << " new " << xdo_out("search --name '^" + title + "$'");
    titles.push_back(title);
  }
  ASSERT_EQ(p.ask("wait-frames 5"), "ok");
  d = p.dump();
  for (size_t a = 0; a < titles.size(); ++a) {
    for (size_t b = a + 1; b < titles.size(); ++b) {
      const auto wa = window(d, titles[a]), wb = window(d, titles[b]);
      ASSERT_TRUE(wa && wb) << d.dump();
      EXPECT_GT(std::max(std::abs(wa->x - wb->x), std::abs(wa->y - wb->y)), 16)
          << titles[a] << " at " << wa->x << "," << wa->y << " and " << titles[b] << " at " << wb->x << "," << wb->y;
    }
  }
  EXPECT_TRUE(shot(p, "-", base / "five-new.png"));
  p.quit();

  // The program's own record keeps each new sticker on a cascade slot, exactly: counted from the
  // screen's corner, or from beside the welcome sticker (to its right, or below it), 12 points
  // off it. The news of the spring-in's last steps was taken for a move of the user's, a few
  // points short of the slot.
  fs::path layout;
  for (const auto& e : fs::directory_iterator(p.vault / ".brisklet")) {
    if (e.path().filename().string().ends_with(".layout.json")) layout = e.path();
  }
  ASSERT_FALSE(layout.empty());
  const json saved = json::parse(read(layout));
  std::optional<json> first;
  for (const auto& r : saved) {
    if (r.value("id", "") == id) first = r;
  }
  ASSERT_TRUE(first) << saved.dump();
  const double right = (*first)["x"].get<double>() + (*first)["w"].get<double>() + 12,
               below = (*first)["y"].get<double>() + (*first)["h"].get<double>() + 12;
  auto on_a_slot = [&](double x, double y) {
    for (const auto& [ox, oy] : {std::pair{0.0, 0.0}, {right - 60, 0.0}, {0.0, below - 60}}) {
      for (int i = 0; i < 64; ++i) {
        const double sx = ox + 60 + 26 * (i % 8), sy = oy + 60 + 26 * (i % 8) + 20 * (i / 8);
        if (std::abs(x - sx) <= 0.5 && std::abs(y - sy) <= 0.5) return true;
      }
    }
    return false;
  };
  for (const auto& r : saved) {
    if (r.value("id", "") == id) continue;
    EXPECT_TRUE(on_a_slot(r["x"].get<double>(), r["y"].get<double>())) << r.dump() << " of " << saved.dump();
  }
}

// Two new notes opened 150 ms apart with the hotkey, "hel" typed 0.2 s after the second and "lo"
// 1.5 s after that, in one stream of real key events while the other program had the keyboard:
// every letter goes into the newer note, none into the older one or the other program.
TEST_F(Keyboard, LettersTypedRightAfterTwoQuickNewNotesGoIntoTheNewerOne) {
  KeyHolder other(base / "other-keys");
  ASSERT_TRUE(other.start()) << KeyHolder::focused_title();
  Brisklet p(base);
  json d;
  const std::string welcome = welcome_left_the_keyboard(p, d);
  ASSERT_FALSE(welcome.empty()) << read(p.err) << "\nthe keyboard is in " << KeyHolder::focused_title();

  ASSERT_EQ(xdo("key super+alt+shift+n sleep 0.15 key super+alt+shift+n sleep 0.2 key h e l sleep 1.5 key l o"), 0);
  // The stickers in the order they were made: the welcome sticker's, then the two new ones.
  std::vector<std::string> made;
  ASSERT_TRUE(eventually(
      [&] {
        made.clear();
        for (const auto& f : (d = p.dump()).value("frames", json::array())) made.push_back(f.value("id", ""));
        return made.size() == 3;
      },
      20s))
      << d.dump();
  ASSERT_EQ(made[0], welcome);
  const auto older = note(d, made[1]), newer = note(d, made[2]);
  ASSERT_TRUE(older && newer) << d.dump();
  const fs::path older_file = p.vault / (*older)["path"].get<std::string>(),
                 newer_file = p.vault / (*newer)["path"].get<std::string>();
  // The text under the header, without the blank lines around it.
  auto body = [](const fs::path& file) {
    const std::string md = read(file);
    const size_t head = md.find("\n---\n");
    std::string text = head == std::string::npos ? md : md.substr(head + 5);
    const size_t first = text.find_first_not_of('\n');
    if (first == std::string::npos) return std::string{};
    return text.substr(first, text.find_last_not_of('\n') - first + 1);
  };
  // Each letter once, in the order typed.
  EXPECT_TRUE(eventually([&] { return body(newer_file) == "hello"; }, 10s))
      << "the newer note holds: " << body(newer_file) << "\nthe older one: " << body(older_file)
      << "\nthe other program got: " << joined(other.keys()) << "\nthe keyboard is in "
      << KeyHolder::focused_title();
  EXPECT_EQ(body(older_file).find_first_of("hel"), std::string::npos) << body(older_file);
  EXPECT_TRUE(other.keys().empty()) << joined(other.keys());
  // And the keyboard stays with the newer note, for what the user types next.
  EXPECT_TRUE(eventually([&] { return KeyHolder::focused_title() == "bkl-sticky-" + made[2]; }, 5s))
      << KeyHolder::focused_title();
  p.quit();
}

// The hide-stickers hotkey pressed twice, while the user types into another program: the stickers
// go and come back, and the keyboard stays where the user left it, so the next word typed reaches
// that program whole and in order, each time. Without a window manager nothing stands between a
// window's map and the keyboard, so the program's own windows must leave it alone.
TEST_F(Keyboard, StickersHiddenAndShownAgainLeaveTheKeyboardWithTheOtherProgram) {
  KeyHolder other(base / "other-keys");
  ASSERT_TRUE(other.start()) << KeyHolder::focused_title();
  Brisklet p(base);
  json d;
  const std::string welcome = welcome_left_the_keyboard(p, d);
  ASSERT_FALSE(welcome.empty()) << read(p.err) << "\nthe keyboard is in " << KeyHolder::focused_title();
  const std::string title = "bkl-sticky-" + welcome;
  const fs::path welcome_file = p.vault / (*note(d = p.dump(), welcome))["path"].get<std::string>();
  const std::string welcome_text = read(welcome_file);
  auto on_screen = [&] { return !xdo_out("search --onlyvisible --name '^" + title + "$'").empty(); };

  std::vector<std::string> typed;
  for (const std::string word : {"notebook", "calendar"}) {
    ASSERT_EQ(xdo("key super+alt+h"), 0);
    ASSERT_TRUE(eventually([&] { return (d = p.dump()).value("stickers_hidden", false) && !on_screen(); }, 10s))
        << d.dump();
    ASSERT_EQ(xdo("key super+alt+h"), 0);
    ASSERT_TRUE(eventually([&] { return !(d = p.dump()).value("stickers_hidden", true) && on_screen(); }, 10s))
        << d.dump();
    ASSERT_EQ(p.ask("wait-frames 5"), "ok");
    ASSERT_EQ(xdo("type --delay 30 " + word), 0);
    for (char c : word) typed.emplace_back(1, c);
    EXPECT_TRUE(eventually([&] { return other.keys().size() >= typed.size(); }, 5s))
        << "the other program got: " << joined(other.keys()) << "\nthe keyboard is in " << KeyHolder::focused_title();
    EXPECT_EQ(other.keys(), typed) << joined(other.keys());
    EXPECT_EQ(KeyHolder::focused_title(), KeyHolder::TITLE);
  }
  EXPECT_TRUE(shot(p, "-", base / "shown-again.png"));
  p.quit();
  // None of the letters went into the sticker shown again.
  EXPECT_EQ(read(welcome_file), welcome_text);
}

}  // namespace

namespace {

// A sticker kept above other windows (a pinned note) never covers a new sticker: the new one
// opens beside it, in sight, and takes the keyboard there. The pinned note is pink, so pink in the
// new sticker's place on the screen would be the pinned one lying over it.
TEST_F(Keyboard, ANewStickerOpensInSightBesideAPinnedSticker) {
  KeyHolder other(base / "other-keys");
  ASSERT_TRUE(other.start()) << KeyHolder::focused_title();
  Brisklet p(base);
  fs::create_directories(p.vault);
  std::ofstream(p.vault / "pinned.md") << "---\nid: pin001\npinned: true\ncolor: pink\n---\nKept in sight\n"
                                       << "a pinned note\n";
  p.start({"BKL_SHEET=float"});
  ASSERT_TRUE(p.connect()) << read(p.err);
  json d;
  const std::string pinned = "bkl-sticky-pin001";
  std::optional<Win> pw;
  ASSERT_TRUE(eventually([&] { return (pw = window(d = p.dump(), pinned)).has_value(); }, 60s)) << d.dump();
  ASSERT_EQ(p.ask("wait-frames 5"), "ok");

  const std::string fresh = new_sticker_by_hotkey(p, d);
  ASSERT_FALSE(fresh.empty());
  const std::string title = "bkl-sticky-" + fresh;
  ASSERT_TRUE(eventually([&] { return KeyHolder::focused_title() == title; }, 10s)) << KeyHolder::focused_title();
  ASSERT_TRUE(p.settled(title));
  d = p.dump();
  pw = window(d, pinned);
  const auto nw = window(d, title);
  ASSERT_TRUE(pw && nw) << d.dump();
  const bool apart = nw->x >= pw->x + pw->w || pw->x >= nw->x + nw->w || nw->y >= pw->y + pw->h ||
                     pw->y >= nw->y + nw->h;
  EXPECT_TRUE(apart) << "pinned at " << pw->x << "," << pw->y << " " << pw->w << "x" << pw->h << ", new at " << nw->x
                     << "," << nw->y << " " << nw->w << "x" << nw->h;
  const auto screen = shot(p, "-", base / "new-beside-pinned.png");
  ASSERT_TRUE(screen);
  int pink = 0, seen = 0;
  for (int y = nw->y + 24; y < nw->y + nw->h - 24; y += 16) {
    for (int x = nw->x + 24; x < nw->x + nw->w - 24; x += 16) {
      if (!screen->contains(x, y)) continue;
      const auto c = screen->at(x, y);
      ++seen;
      pink += c[0] - c[1] > 8 && c[2] - c[1] > 8;
    }
  }
  EXPECT_GT(seen, 100);
  EXPECT_EQ(pink, 0) << "of " << seen << " points of the new sticker, the pinned sticker's pink shows at";
  EXPECT_TRUE(other.keys().empty()) << joined(other.keys());
  p.quit();
}

}  // namespace

namespace {

// The user types in a sticker, opens one of the program's own windows from there (the title
// row's menu, settings, quick capture, the board's search field or its header's menu), closes it
// (Escape, and the pointer away from the board) and types on: the keyboard and the caret come
// back to the sticker, in the text or the title it left, so every letter reaches the note's file
// where the last one went, and none reaches the program the user had before.
TEST_F(Keyboard, TheKeyboardComesBackToTheStickerBeingEdited) {
  KeyHolder other(base / "other-keys");
  ASSERT_TRUE(other.start()) << KeyHolder::focused_title();
  Brisklet p(base);
  xdo("mousemove 10 10");
  ASSERT_TRUE(p.start_floated({{"shopping.md", "---\nid: shop01\npinned: false\n---\nShopping\nmilk\n"}}))
      << read(p.err);
  const fs::path file = p.vault / "shopping.md";
  json d;
  const std::string title = "bkl-sticky-shop01";
  std::optional<Win> w;
  ASSERT_TRUE(eventually([&] { return (w = window(d = p.dump(), title)).has_value(); }, 60s)) << d.dump();
  ASSERT_TRUE(eventually([&] { return p.said("[ntv] ui attach shop01"); }, 20s)) << read(p.err);
  ASSERT_TRUE(p.settled(title));
  w = window(d = p.dump(), title);
  ASSERT_TRUE(w);
  ASSERT_EQ(KeyHolder::focused_title(), KeyHolder::TITLE);

  // Where the typing goes: the text (a click on its last line, the caret to its end) or the
  // title field (a click in it, the caret to its end). What the file must hold there once every
  // letter so far has arrived.
  struct Place {
    const char* name;
    std::function<void()> take;
    std::string typed;
    // The line of the note's Markdown below its header that holds the place: 0 the title.
    size_t line;
    std::string start;
  };
  // Whether that line of the file is its start and what was typed there, nothing else.
  auto holds = [&](const Place& at) {
    const std::string md = read(file);
    size_t from = md.find("\n---\n");
    if (from == std::string::npos) return false;
    from += 5;
    for (size_t i = 0; i < at.line && from != std::string::npos; ++i) from = md.find('\n', from) + 1;
    if (from == 0 || from == std::string::npos) return false;
    return md.substr(from, md.find('\n', from) - from) == at.start + at.typed;
  };
  Place text{"the text",
             [&] {
               ASSERT_EQ(xdo(fmt::format("mousemove --sync {} {} click 1", w->x + w->w / 2, w->y + w->h - 36)), 0);
               ASSERT_EQ(xdo("key ctrl+End"), 0);
             },
             "eggs", 1, "milk"};
  Place title_field{"the title",
                    [&] {
                      ASSERT_EQ(xdo(fmt::format("mousemove --sync {} {} click 1", w->x + 60, w->y + 22)), 0);
                      ASSERT_EQ(xdo("key End"), 0);
                    },
                    "T", 0, "Shopping"};

  // The steps that open and close one of our windows, with the letter typed after each.
  auto menu_closed_with_escape = [&] {
    ASSERT_TRUE(eventually([&] { return KeyHolder::focused_title() == "bkl-menu"; }, 10s))
        << KeyHolder::focused_title();
    ASSERT_EQ(xdo("key Escape"), 0);
    ASSERT_TRUE(eventually([&] { return !window(d = p.dump(), "bkl-menu").has_value(); }, 10s)) << d.dump();
  };
  auto menu_on_title = [&] {
    ASSERT_EQ(xdo(fmt::format("mousemove --sync {} {} click 3", w->x + 200, w->y + 19)), 0);
    menu_closed_with_escape();
  };
  auto by_hotkey = [&](const char* keys, const char* window_title) {
    return [&, keys, window_title] {
      ASSERT_EQ(xdo(std::string("key ") + keys), 0);
      ASSERT_TRUE(eventually([&] { return KeyHolder::focused_title() == window_title; }, 20s))
          << KeyHolder::focused_title();
      ASSERT_EQ(xdo("key Escape"), 0);
      ASSERT_TRUE(eventually([&] { return !window(d = p.dump(), window_title).has_value(); }, 10s)) << d.dump();
    };
  };
  auto board_folds = [&] {
    ASSERT_EQ(xdo("mousemove --sync 600 700"), 0);
    std::optional<Win> b;
    ASSERT_TRUE(eventually([&] { return (b = window(d = p.dump(), "bkl-edgeboard")) && b->w <= 10; }, 10s))
        << d.dump();
  };
  auto board_search = [&] {
    const auto panel = open_board_at_rest(p);
    ASSERT_TRUE(panel);
    ASSERT_EQ(xdo(fmt::format("mousemove --sync {} {} click 1", panel->x + 120, panel->y + 59)), 0);
    ASSERT_TRUE(eventually([&] { return KeyHolder::focused_title() == "bkl-edgeboard"; }, 10s))
        << KeyHolder::focused_title();
    // A search typed there, then emptied with Escape: the field lets the board go.
    ASSERT_EQ(xdo("type --delay 40 mil"), 0);
    ASSERT_TRUE(eventually([&] { return (d = p.dump())["board"].value("search", "") == "mil"; }, 5s)) << d.dump();
    ASSERT_EQ(xdo("key Escape"), 0);
    board_folds();
  };
  auto board_menu = [&] {
    const auto panel = open_board_at_rest(p);
    ASSERT_TRUE(panel);
    ASSERT_EQ(xdo(fmt::format("mousemove --sync {} {}", panel->x + 170, panel->y + 20)), 0);
    ASSERT_TRUE(p.settled("bkl-edgeboard"));
    ASSERT_EQ(xdo("click 3"), 0);
    menu_closed_with_escape();
    board_folds();
  };
  struct Step {
    Place* place;
    const char* name;
    std::function<void()> round_trip;
    const char* letter;
  };
  const Step steps[] = {
      {&text, "the title row's menu", menu_on_title, "w"},
      {&text, "settings", by_hotkey("super+alt+comma", "bkl-settings"), "x"},
      {&text, "quick capture", by_hotkey("super+alt+n", "bkl-quick-add"), "y"},
      {&text, "the board's search field", board_search, "z"},
      {&text, "the board header's menu", board_menu, "v"},
      {&title_field, "the title row's menu", menu_on_title, "U"},
      {&title_field, "settings", by_hotkey("super+alt+comma", "bkl-settings"), "V"},
      {&title_field, "quick capture", by_hotkey("super+alt+n", "bkl-quick-add"), "W"},
  };

  Place* in = nullptr;
  std::set<Place*> begun;
  for (const Step& s : steps) {
    SCOPED_TRACE(fmt::format("{}, then {}", s.place->name, s.name));
    if (in != s.place || KeyHolder::focused_title() != title) {
      // The typing starts in the place this step types into, or again after a step whose letter
      // did not arrive, at the end of what it holds.
      in = s.place;
      s.place->take();
      ASSERT_TRUE(eventually([&] { return KeyHolder::focused_title() == title; }, 10s)) << KeyHolder::focused_title();
      if (begun.insert(s.place).second) {
        ASSERT_EQ(xdo("type --delay 40 " + s.place->typed), 0);
      }
      ASSERT_TRUE(eventually([&] { return holds(*s.place); }, 10s)) << read(file);
    }
    const size_t elsewhere = other.keys().size();
    s.round_trip();
    ASSERT_EQ(xdo(std::string("type --delay 40 ") + s.letter), 0);
    const std::string before = s.place->typed;
    s.place->typed += s.letter;
    const bool arrived = eventually([&] { return holds(*s.place); }, 5s);
    EXPECT_TRUE(arrived) << read(file) << "\nthe keyboard is in " << KeyHolder::focused_title()
                         << "; the other program got: " << joined(other.keys());
    // A letter that did not arrive is not looked for again; the next step types in afresh.
    if (!arrived) {
      s.place->typed = before;
      in = nullptr;
    }
    EXPECT_EQ(other.keys().size(), elsewhere) << joined(other.keys());
  }
  EXPECT_TRUE(other.keys().empty()) << joined(other.keys());
  EXPECT_TRUE(shot(p, "-", base / "typed-on.png"));
  p.quit();
}

// The title line of a note's Markdown: the first line below its header.
std::string title_line(const std::string& md) {
  const size_t head = md.find("\n---\n");
  if (head == std::string::npos) return "";
  return md.substr(head + 5, md.find('\n', head + 5) - head - 5);
}

// The note's text below its title line.
std::string body_of(const std::string& md) {
  const size_t head = md.find("\n---\n");
  if (head == std::string::npos) return "";
  const size_t end = md.find('\n', head + 5);
  return end == std::string::npos ? "" : md.substr(end + 1);
}

// Whether `now` is `before` with `typed` put in once, whole, at one place.
bool put_in_once(const std::string& before, const std::string& now, const std::string& typed) {
  if (now.size() != before.size() + typed.size()) return false;
  for (size_t at = 0; at <= before.size(); ++at) {
    if (now.compare(0, at, before, 0, at) == 0 && now.compare(at, typed.size(), typed) == 0 &&
        now.compare(at + typed.size(), std::string::npos, before, at) == 0) {
      return true;
    }
  }
  return false;
}

// Whether the task line of the note (the one with "post office", whatever was typed into it) is
// ticked.
bool task_ticked(const std::string& md) {
  const size_t at = md.find("post office");
  if (at == std::string::npos) return false;
  const size_t line = md.rfind('\n', at) + 1;
  return md.compare(line, 5, "- [x]") == 0;
}

// The note's text as the user reads it, whatever a click on a task box or the toolbar did to it:
// task boxes cleared, inline code's backticks left out.
std::string untick(std::string body) {
  for (size_t at = body.find("- [x]"); at != std::string::npos; at = body.find("- [x]", at)) body[at + 3] = ' ';
  std::erase(body, '`');
  return body;
}

// The title as the user reads it: the file's title line without the task box and the due date
// written there for other task programs.
std::string title_of(const std::string& md) {
  std::string t = title_line(md);
  if (t.starts_with("- [ ] ") || t.starts_with("- [x] ")) t.erase(0, 6);
  if (const size_t due = t.find(" \xF0\x9F\x93\x85"); due != std::string::npos) t.resize(due);
  return t;
}

// The errands sticker started and dragged by its title row off the other program's window, as a
// user would to reach both, with the other program still holding the keyboard: where it came to
// rest, none when it never came or the keyboard moved.
std::optional<Win> errands_beside_the_other_program(Brisklet& p, const std::string& title) {
  xdo("mousemove 10 10");
  if (!p.start_floated({{"errands.md", "---\nid: errand1\npinned: false\ndue: 2031-03-14T09:00:00Z\n---\n"
                                       "Errands\n- [ ] post office\nstamps\n"}})) {
    return std::nullopt;
  }
  json d;
  std::optional<Win> w;
  if (!eventually([&] { return (w = window(d = p.dump(), title)).has_value(); }, 60s) ||
      !eventually([&] { return p.said("[ntv] ui attach errand1"); }, 20s) || !p.settled(title)) {
    return std::nullopt;
  }
  const Win from = *window(d = p.dump(), title);
  std::string drag = fmt::format("mousemove --sync {} {} mousedown 1", from.x + 14, from.y + 19);
  for (int i = 1; i <= 10; ++i) drag += fmt::format(" mousemove {} {} sleep 0.02", from.x + 14 + 40 * i, from.y + 19 + 30 * i);
  if (xdo(drag + " mouseup 1") != 0 ||
      !eventually([&] { return (w = window(d = p.dump(), title)) && w->x >= from.x + 300; }, 10s) || !p.settled(title)) {
    return std::nullopt;
  }
  // Where the drag left it: read while it still followed the pointer, the clicks aimed from it
  // would land beside their targets (the band's click on the title row).
  w = window(d = p.dump(), title);
  if (KeyHolder::focused_title() != KeyHolder::TITLE) return std::nullopt;
  return w;
}

// "mousemove" to (x, y) counted from the sticker's top-left corner, ready for the click.
std::string sticker_point(const Win& w, int x, int y) {
  return fmt::format("mousemove --sync {} {} ", w.x + x, w.y + y);
}

// Where the user types before an action: the other program, the sticker's text, its title.
struct Start {
  const char* name;
  std::function<bool()> take;
};

// The three starts for the sticker titled `title`, last seen at `w`. A start's click into the text
// or the title that leaves the keyboard with the other program is a failure, not something to
// click again. Each start clicks a little to the side of the last one: two clicks at one place
// within half a second are a double click, which selects a word and does not start editing.
std::array<Start, 3> typing_starts(const std::string& title, const std::optional<Win>& w) {
  auto made = std::make_shared<int>(0);
  auto click_taken = [title](const std::string& where) {
    return xdo(where + "click 1") == 0 && eventually([&] { return KeyHolder::focused_title() == title; }, 10s);
  };
  return {{
      {"the other program has the keyboard",
       [] {
         if (KeyHolder::focused_title() == KeyHolder::TITLE) return true;
         const auto [hx, hy] = holder_centre();
         xdo(fmt::format("mousemove --sync {} {} click 1", hx, hy));
         return eventually([&] { return KeyHolder::focused_title() == KeyHolder::TITLE; }, 10s);
       }},
      {"the text is edited",
       [&w, made, click_taken] {
         return click_taken(sticker_point(*w, w->w / 2 - 20 + 40 * (++*made % 2), w->h - 36)) &&
                xdo("key ctrl+End") == 0;
       }},
      {"the title is focused",
       [&w, made, click_taken] {
         return click_taken(sticker_point(*w, 60 + 12 * (++*made % 2), 22)) && xdo("key End") == 0;
       }},
  }};
}

// What a user sees of the letters typed: the note's file, the board's search text and the keys
// the other program got.
struct Seen {
  std::string md, search;
  std::vector<std::string> keys;
};

// Where the three letters "abc" typed right after something went: whole, once and in order, into
// the note's text, its title, the board's search field or the program the keyboard came from
// (which also gets the action's own key, Escape, when it had the keyboard); "nowhere" while they
// are in none of them; otherwise what became of them, split or doubled.
std::string landed(const Seen& before, const Seen& now) {
  std::vector<std::string> got(now.keys.begin() + std::ptrdiff_t(std::min(before.keys.size(), now.keys.size())),
                               now.keys.end());
  std::erase(got, "Escape");
  const bool title = title_of(now.md) != title_of(before.md);
  const bool text = untick(body_of(now.md)) != untick(body_of(before.md));
  const bool search = now.search != before.search;
  const int places = int(!got.empty()) + int(title) + int(text) + int(search);
  if (places == 0) return "nowhere";
  if (places == 1) {
    if (got == std::vector<std::string>{"a", "b", "c"}) return "the other program";
    if (title && put_in_once(title_of(before.md), title_of(now.md), "abc")) return "the title";
    if (text && put_in_once(untick(body_of(before.md)), untick(body_of(now.md)), "abc")) return "the note";
    if (search && put_in_once(before.search, now.search, "abc")) return "the search field";
  }
  return fmt::format("split or changed: the other program got \"{}\", the title is \"{}\", the search \"{}\", the text\n{}",
                     joined(got), title_of(now.md), now.search, body_of(now.md));
}

// One rule for every press and key: after any of them, a sticker or the board that holds the
// keyboard has somewhere for letters to go (the text being edited, the title field, a sheet's
// field), or the keyboard is back where it came from. From each place the user may be typing (the
// other program, the sticker's text, its title), each click on the sticker (wherever it falls and
// whatever it does), Escape and a click on the note's row or the search field in the board: "abc"
// typed 20 ms after, or at once, lands whole, once and in order in the one place the row names (the
// note, the title, the search field or the other program), never nowhere, split or elsewhere; so
// too when the program's loop is held back until the user has typed them. The other
// program is never focused by the test: the user clicks it.
TEST_F(Keyboard, LettersTypedRightAfterAnyClickOrKeyLandWhereTheUserCanSeeThem) {
  KeyHolder other(base / "other-keys");
  ASSERT_TRUE(other.start()) << KeyHolder::focused_title();
  Brisklet p(base);
  const std::string title = "bkl-sticky-errand1";
  const fs::path file = p.vault / "errands.md";
  json d;
  std::optional<Win> w = errands_beside_the_other_program(p, title);
  ASSERT_TRUE(w) << read(p.err);
  EXPECT_TRUE(shot(p, title, base / "sticker.png"));

  // The sticker's places, counted from its top-left corner: its title row is 38 high; the text
  // starts 16 in, its first line (with the task box) 55 below it; a sheet opens over the
  // text, the colour sheet with its swatches 37 down (mint the second, 36 apart), the reminder
  // sheet with its presets below a 36-high header ("+30 min" the first).
  constexpr int TITLE_ROW = 38, TASK_BOX_X = 23, TASK_BOX_Y = TITLE_ROW + 55;
  constexpr int SWATCH_X = 15 + 36 + 14, SWATCH_Y = TITLE_ROW + 37 + 13, CHIP_X = 30, CHIP_Y = TITLE_ROW + 36 + 10 + 12;
  auto at = [&](int x, int y) { return sticker_point(*w, x, y); };
  const auto starts = typing_starts(title, w);
  // What the user does, ending in the xdotool words the letters follow, and the one place the
  // letters must reach from each start, in the order of `starts`.
  constexpr const char* OTHER = "the other program";
  constexpr const char* NOTE = "the note";
  constexpr const char* TITLE_FIELD = "the title";
  constexpr const char* SEARCH = "the search field";
  struct Action {
    const char* name;
    std::function<std::string()> stream;
    std::array<const char*, 3> lands;
    // The click ticks or clears the task box (what the user sees it do).
    bool flips_task{false};
    // The letters follow 20 ms after; or at once, as a typist's roll makes them.
    bool pause{true};
    // The program's loop held back while the user acts and types, as a busy machine holds it: what
    // the action decides is the same however late the loop gets to it.
    bool loop_held{false};
  };
  auto click_at = [&](int x, int y) { return [&, x, y] { return at(x, y) + "click 1"; }; };
  // A sheet opened from the title row, then a click on the chip or swatch at (x, y) in it.
  auto in_sheet = [&](int bx, int sx, int sy) {
    return [&, bx, sx, sy] {
      xdo(at(w->w - bx, 19) + "click 1");
      EXPECT_EQ(p.ask("wait-frames 5"), "ok");
      p.settled(title);
      return at(sx, sy) + "click 1";
    };
  };
  // The board slid in at rest, then a click at (x, y) in it.
  auto in_board = [&](int x, int y) {
    return [&, x, y] {
      const auto panel = open_board_at_rest(p);
      if (!panel) return std::string("sleep 0");
      return fmt::format("mousemove --sync {} {} click 1", panel->x + x, panel->y + y);
    };
  };
  // While the text is edited the band holds the formatting toolbar, whose buttons keep the typing
  // in the text.
  const Action actions[] = {
      {"a click on the band under the title row", click_at(w->w / 2, TITLE_ROW + 12), {OTHER, NOTE, OTHER}},
      {"a click on the title row's lower edge", click_at(w->w / 2, TITLE_ROW - 4), {OTHER, OTHER, OTHER}},
      {"a click on the bottom bar", click_at(w->w - 60, w->h - 14), {OTHER, NOTE, OTHER}},
      {"a click on the due bar", click_at(60, w->h - 14), {OTHER, NOTE, OTHER}},
      {"a click on the task box", click_at(TASK_BOX_X, TASK_BOX_Y), {OTHER, NOTE, OTHER}, true},
      {"a colour swatch", in_sheet(w->w - 39, SWATCH_X, SWATCH_Y), {OTHER, OTHER, OTHER}},
      {"a reminder chip", in_sheet(129, CHIP_X, CHIP_Y), {OTHER, OTHER, OTHER}},
      {"a click arming Delete", click_at(w->w - 103, 19), {OTHER, OTHER, OTHER}},
      {"a click on the grip", click_at(w->w - 12, w->h - 12), {OTHER, NOTE, OTHER}},
      {"a click on the text", click_at(w->w / 2, w->h - 36), {NOTE, NOTE, NOTE}},
      {"Escape", [] { return std::string("key Escape"); }, {OTHER, OTHER, OTHER}},
      // The board's row brings the sticker back with what the user was typing in.
      {"a click on the note's row in the board", in_board(170, 177), {OTHER, NOTE, TITLE_FIELD}},
      {"a click on the board's search field", in_board(120, 59), {SEARCH, SEARCH, SEARCH}},
      {"Escape, the letters at once", [] { return std::string("key Escape"); }, {OTHER, OTHER, OTHER}, false, false},
      {"a click on the title row's lower edge, the letters at once", click_at(w->w / 2, TITLE_ROW - 4),
       {OTHER, OTHER, OTHER}, false, false},
      {"a click on the task box, the letters at once", click_at(TASK_BOX_X, TASK_BOX_Y), {OTHER, NOTE, OTHER}, true,
       false},
      {"a click on the band under the title row, the letters at once", click_at(w->w / 2, TITLE_ROW + 12),
       {OTHER, NOTE, OTHER}, false, false},
      {"Escape, the letters at once while the program is held back", [] { return std::string("key Escape"); },
       {OTHER, OTHER, OTHER}, false, false, true},
      {"a click on the title row's lower edge, the letters at once while the program is held back",
       click_at(w->w / 2, TITLE_ROW - 4), {OTHER, OTHER, OTHER}, false, false, true},
      {"a click on the task box, the letters at once while the program is held back", click_at(TASK_BOX_X, TASK_BOX_Y),
       {OTHER, NOTE, OTHER}, true, false, true},
      {"a click on the band under the title row, the letters at once while the program is held back",
       click_at(w->w / 2, TITLE_ROW + 12), {OTHER, NOTE, OTHER}, false, false, true},
  };
  auto seen = [&] { return Seen{read(file), p.dump()["board"].value("search", ""), other.keys()}; };
  std::string table;
  for (size_t si = 0; si < std::size(starts); ++si) {
    const Start& s = starts[si];
    for (const Action& a : actions) {
      SCOPED_TRACE(fmt::format("{}; {}", s.name, a.name));
      ASSERT_TRUE(s.take()) << "could not start: " << KeyHolder::focused_title();
      ASSERT_EQ(p.ask("wait-frames 3"), "ok");
      const Seen before = seen();
      if (a.loop_held) {
        ASSERT_EQ(p.ask("hold-loop"), "ok");
      }
      // At once: the three keys in the very command that acts, with no pause between any of them.
      ASSERT_EQ(xdo(a.stream() + (a.pause ? " sleep 0.02 type --delay 12 abc" : " key --delay 0 a b c")), 0);
      if (a.loop_held) {
        ASSERT_EQ(p.ask("let-loop-go"), "ok");
      }
      std::string where;
      eventually([&] { return (where = landed(before, seen())) == a.lands[si]; }, 5s);
      // Once there, they stay there once: nothing more arrives a moment later.
      if (where == a.lands[si]) {
        ASSERT_EQ(p.ask("wait-frames 5"), "ok");
        where = landed(before, seen());
      }
      EXPECT_EQ(where, a.lands[si]) << "the keyboard is in " << KeyHolder::focused_title() << "; the program's trace ends\n"
                                    << last_lines(read(p.err), 60);
      if (a.flips_task) {
        EXPECT_TRUE(eventually([&] { return task_ticked(read(file)) != task_ticked(before.md); }, 5s))
            << "the task box did not change: " << read(file);
      }
      table += fmt::format("{} | {} | {}\n", s.name, a.name, where.substr(0, where.find(':')));
      // The board's search is emptied, then the board folds away and the sticker comes to rest
      // where it now lies before the next step.
      if (p.dump()["board"].value("search", "") != "") {
        ASSERT_EQ(xdo("key Escape"), 0);
        ASSERT_TRUE(eventually([&] { return p.dump()["board"].value("search", "") == ""; }, 5s));
      }
      xdo("mousemove --sync 600 700");
      ASSERT_TRUE(eventually([&] { return !(d = p.dump()).value("edge_open", false); }, 10s)) << d.dump();
      ASSERT_TRUE(p.settled(title));
      ASSERT_TRUE((w = window(d = p.dump(), title))) << "the sticker is gone: " << d.dump();
    }
  }
  std::printf("%s", table.c_str());
  EXPECT_TRUE(shot(p, "-", base / "after-every-step.png"));
  p.quit();
}


// The reminder sheet's hour and minute cells, clicked from wherever the user was typing, take the
// digits typed with no pause after the click: the time set reaches the note's file, and the other
// program gets none of them.
TEST_F(Keyboard, DigitsTypedRightAfterAClickOnASheetsTimeCellGoIntoIt) {
  KeyHolder other(base / "other-keys");
  ASSERT_TRUE(other.start()) << KeyHolder::focused_title();
  Brisklet p(base);
  const std::string title = "bkl-sticky-errand1";
  const fs::path file = p.vault / "errands.md";
  json d;
  std::optional<Win> w = errands_beside_the_other_program(p, title);
  ASSERT_TRUE(w) << read(p.err);
  // Made taller by its grip, so that the sheet's custom row and cells lie on it.
  std::string grow = sticker_point(*w, w->w - 12, w->h - 12) + "mousedown 1";
  for (int i = 1; i <= 8; ++i) grow += fmt::format(" mousemove {} {} sleep 0.02", w->x + w->w - 12, w->y + w->h - 12 + 20 * i);
  ASSERT_EQ(xdo(grow + " mouseup 1"), 0);
  const int short_height = w->h;
  ASSERT_TRUE(eventually([&] { return (w = window(d = p.dump(), title)) && w->h >= short_height + 140; }, 10s))
      << d.dump();
  ASSERT_TRUE(p.settled(title));
  ASSERT_TRUE((w = window(d = p.dump(), title))) << d.dump();
  const auto starts = typing_starts(title, w);
  // The reminder sheet's places from the sticker's top-left corner: the title row's button that
  // opens it, its custom row, the hour and minute cells and the button that sets the time.
  constexpr int SHEET_BUTTON_FROM_RIGHT = 129, CUSTOM_X = 40, CUSTOM_Y = 195, HOUR_X = 40, MINUTE_X = 98,
                CELL_Y = 227, SET_X = 291;
  struct Cell {
    const char* name;
    int x;
    // The part of the due time in the file that holds the value typed.
    std::string (*in_file)(int value);
  };
  const Cell cells[] = {
      {"the hour cell", HOUR_X, [](int v) { return fmt::format("T{:02}:", v); }},
      {"the minute cell", MINUTE_X, [](int v) { return fmt::format(":{:02}:00", v); }},
  };
  int value = 1;
  // Then again with the program's loop held back from before the click until the digits are typed,
  // as a busy machine holds it: what the click did decides where they go, however late the loop
  // gets to it.
  for (const bool loop_held : {false, true}) {
   for (const Start& s : starts) {
    for (const Cell& c : cells) {
      SCOPED_TRACE(fmt::format("{}; {}{}", s.name, c.name, loop_held ? "; the loop held back" : ""));
      ASSERT_TRUE(s.take()) << "could not start: " << KeyHolder::focused_title();
      ASSERT_EQ(xdo(sticker_point(*w, w->w - SHEET_BUTTON_FROM_RIGHT, 19) + "click 1"), 0);
      ASSERT_EQ(p.ask("wait-frames 5"), "ok");
      ASSERT_TRUE(p.settled(title));
      ASSERT_EQ(xdo(sticker_point(*w, CUSTOM_X, CUSTOM_Y) + "click 1"), 0);
      ASSERT_EQ(p.ask("wait-frames 3"), "ok");
      if (value == 1) {
        EXPECT_TRUE(shot(p, title, base / "sheet.png"));
      }
      const size_t keys_before = other.keys().size();
      ++value;
      if (loop_held) {
        ASSERT_EQ(p.ask("hold-loop"), "ok");
      }
      ASSERT_EQ(xdo(sticker_point(*w, c.x, CELL_Y) + fmt::format("click 1 key --delay 0 End BackSpace BackSpace "
                                                                    "BackSpace {} {}",
                                                                    value / 10, value % 10)),
                0);
      if (loop_held) {
        ASSERT_EQ(p.ask("let-loop-go"), "ok");
      }
      ASSERT_EQ(p.ask("wait-frames 3"), "ok");
      ASSERT_EQ(xdo(sticker_point(*w, SET_X, CELL_Y) + "click 1"), 0);
      EXPECT_TRUE(eventually([&] { return read(file).find(c.in_file(value)) != std::string::npos; }, 5s))
          << read(file) << "\nthe other program got: " << joined(other.keys());
      EXPECT_EQ(other.keys().size(), keys_before) << joined(other.keys());
      xdo("mousemove --sync 600 700");
      ASSERT_TRUE(p.settled(title));
      ASSERT_TRUE((w = window(d = p.dump(), title))) << "the sticker is gone: " << d.dump();
    }
   }
  }
  EXPECT_TRUE(shot(p, title, base / "after-every-cell.png"));
  p.quit();
}


// Figures, not a test (run by scripts/key-figures.sh): how long letters typed in the other program
// take to reach it, typed with no pause after a click on the sticker that leaves it the keyboard,
// beside letters typed with no click before them. Times are the X server's own: when each key was
// pressed and when it reached the other program, in milliseconds.
TEST_F(Keyboard, DISABLED_FiguresLettersAfterAClickReachTheOtherProgram) {
  const fs::path times = base / "other-key-times";
  ::setenv("BKL_KEY_HOLDER_TIMES", times.c_str(), 1);
  KeyHolder other(base / "other-keys");
  ASSERT_TRUE(other.start()) << KeyHolder::focused_title();
  ::unsetenv("BKL_KEY_HOLDER_TIMES");
  Brisklet p(base);
  const std::string title = "bkl-sticky-errand1";
  std::optional<Win> w = errands_beside_the_other_program(p, title);
  ASSERT_TRUE(w) << read(p.err);
  const int trials = std::getenv("BKL_FIGURE_TRIALS") ? std::atoi(std::getenv("BKL_FIGURE_TRIALS")) : 15;
  constexpr int TITLE_ROW = 38;
  struct Kind {
    const char* name;
    std::function<std::string(int)> click;  // by the trial's number: two trials never click one place
    // The program's loop held up for 0.3 s from before the click, as a busy machine holds it.
    bool loop_held{false};
  };
  const Kind kinds[] = {
      {"no click", [](int) { return std::string(); }},
      {"a click on the band under the title row",
       [&](int i) { return sticker_point(*w, w->w / 2 - 30 + 20 * (i % 3), TITLE_ROW + 12) + "click 1 "; }},
      {"a click on the title row's lower edge",
       [&](int i) { return sticker_point(*w, w->w / 2 - 30 + 20 * (i % 3), TITLE_ROW - 4) + "click 1 "; }},
      {"a click on the bottom bar", [&](int i) { return sticker_point(*w, w->w - 90 + 20 * (i % 3), w->h - 14) + "click 1 "; }},
      {"a click on the grip", [&](int i) { return sticker_point(*w, w->w - 14 + 4 * (i % 2), w->h - 12) + "click 1 "; }},
      {"a click on the band, the loop held 0.3 s",
       [&](int i) { return sticker_point(*w, w->w / 2 - 30 + 20 * (i % 3), TITLE_ROW + 12) + "click 1 "; }, true},
  };
  // Each line of the record: the key's name, when it was pressed and when it arrived.
  auto delays = [&] {
    std::vector<long> out;
    std::istringstream in(read(times));
    std::string name;
    unsigned long sent = 0, got = 0;
    while (in >> name >> sent >> got) out.push_back(long(int32_t(uint32_t(got) - uint32_t(sent))));
    return out;
  };
  auto median = [](std::vector<long> v) { std::sort(v.begin(), v.end()); return v.empty() ? -1 : v[v.size() / 2]; };
  std::string table;
  std::vector<long> every_click;
  for (const Kind& k : kinds) {
   for (const char* pause : {"", "sleep 0.02 "}) {
    std::vector<long> all, first;
    for (int i = 0; i < trials; ++i) {
      if (KeyHolder::focused_title() != KeyHolder::TITLE) {
        const auto [hx, hy] = holder_centre();
        xdo(fmt::format("mousemove --sync {} {} click 1", hx, hy));
        ASSERT_TRUE(eventually([&] { return KeyHolder::focused_title() == KeyHolder::TITLE; }, 10s));
      }
      const size_t before = delays().size();
      // Clicks in one place within half a second make a double click: the pointer rests between.
      xdo("sleep 0.6");
      if (k.loop_held) {
        ASSERT_EQ(p.ask("hold-loop"), "ok");
      }
      ASSERT_EQ(xdo(k.click(i) + pause + "key --delay 0 a b c" + (k.loop_held ? " sleep 0.3" : "")), 0);
      if (k.loop_held) {
        ASSERT_EQ(p.ask("let-loop-go"), "ok");
      }
      std::vector<long> now;
      ASSERT_TRUE(eventually([&] { return (now = delays()).size() >= before + 3; }, 10s))
          << k.name << ": the other program got " << joined(other.keys());
      first.push_back(now[before]);
      all.insert(all.end(), now.begin() + std::ptrdiff_t(before), now.end());
    }
    if (std::string_view(k.name) != "no click" && !k.loop_held) every_click.insert(every_click.end(), all.begin(), all.end());
    table += fmt::format("{:<42} {:<9} letters {:>3}  median {:>4} ms  longest {:>4} ms  first letters: median {:>4} ms  "
                         "longest {:>4} ms\n",
                         k.name, *pause ? "20 ms on" : "at once", all.size(), median(all),
                         *std::max_element(all.begin(), all.end()), median(first),
                         *std::max_element(first.begin(), first.end()));
   }
  }
  table += fmt::format("{:<52} letters {:>3}  median {:>4} ms  longest {:>4} ms\n", "every click, the loop free",
                       every_click.size(),
                       median(every_click), *std::max_element(every_click.begin(), every_click.end()));
  std::printf("%s", table.c_str());
  p.quit();
}

}  // namespace

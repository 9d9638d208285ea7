// The keyboard as a desktop user meets it: another program holds the focus when the program
// starts and keeps it (no window of ours takes it on its own), the quick-capture hotkey brings up
// a window that takes the keyboard from that program, the typed line becomes a note, and the other
// program receives none of the keys meant for us. The settings hotkey does the same; Escape closes
// both without a click first, and Ctrl+Q quits.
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

TEST_F(Keyboard, HotkeyWindowsTakeTheKeyboardFromAnotherProgramAndGiveItNothing) {
  KeyHolder other(base / "other-keys");
  ASSERT_TRUE(other.start()) << KeyHolder::focused_title();

  // A first start: the welcome sticker and the edge strip appear, and the other program keeps
  // the keyboard.
  Brisklet p(base);
  json d;
  const std::string welcome = welcome_started(p, d);
  ASSERT_FALSE(welcome.empty());
  ASSERT_TRUE(eventually([&] { return p.said("[ntv] ui attach " + welcome); }, 20s)) << read(p.err);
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
    const std::string id = welcome_started(p, d);
    ASSERT_FALSE(id.empty());
    const std::string title = "bkl-sticky-" + id;
    std::optional<Win> w;
    ASSERT_TRUE(eventually([&] { return (w = window(d = p.dump(), title)).has_value(); }, 10s)) << d.dump();
    ASSERT_EQ(p.ask("wait-frames 3"), "ok");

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

// A first start, quit, and its welcome sticker saved at (x, y) for the next start; the sticker's
// window title.
std::string welcome_saved_at(const fs::path& base, int x, int y) {
  json d;
  std::string title;
  {
    Brisklet first(base);
    first.start();
    EXPECT_TRUE(first.connect()) << read(first.err);
    EXPECT_TRUE(eventually([&] { return sticker_ids(d = first.dump()).size() == 1; }, 60s)) << d.dump();
    if (sticker_ids(d).size() != 1) return {};
    title = "bkl-sticky-" + sticker_ids(d)[0];
    first.quit();
  }
  fs::path layout;
  for (const auto& e : fs::directory_iterator(base / "vault" / ".brisklet")) {
    if (e.path().filename().string().ends_with(".layout.json")) layout = e.path();
  }
  EXPECT_FALSE(layout.empty());
  if (layout.empty()) return {};
  json saved = json::parse(read(layout));
  EXPECT_EQ(saved.size(), 1u) << saved.dump();
  saved[0]["x"] = x;
  saved[0]["y"] = y;
  std::ofstream(layout, std::ios::trunc) << saved.dump();
  return title;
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

// The board slides open under the pointer without taking the keyboard, takes it when the user
// clicks it, and gives it back to the program the user was in when it folds away to its strip at
// the edge: after a click in its list, and after Escape on the menu opened from its header (the
// menu hands the keyboard back to the board, which must then pass it on, not back to the menu
// that is gone). Keys typed then reach that program.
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

  // A click in the list (below its rows) gives the board the keyboard.
  Win b = board_opens();
  ASSERT_EQ(xdo(fmt::format("mousemove --sync {} {}", b.x + 170, b.y + b.h - 120)), 0);
  ASSERT_TRUE(p.settled("bkl-edgeboard"));
  ASSERT_EQ(xdo("click 1"), 0);
  EXPECT_TRUE(eventually([&] { return KeyHolder::focused_title() == "bkl-edgeboard"; }, 5s))
      << KeyHolder::focused_title();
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

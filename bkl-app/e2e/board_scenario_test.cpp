// The board from the screen edge, as a user works through it: search, a filter chip, a task
// ticked on its row, a new list, and a note that goes into it. The files and folders follow.
#include <cstring>
#include <fstream>

#include "key_holder.hpp"
#include "scenario.hpp"

namespace {

using namespace bkl_scenario;
using BoardRoad = BaseFolder;

std::string note_md(std::string_view id, std::string_view title_line, std::string_view body) {
  return fmt::format("---\nid: {}\npinned: true\n---\n{}\n{}\n", id, title_line, body);
}

TEST_F(BoardRoad, SearchChipsTickAListAndANoteInIt) {
  Brisklet p(base);
  fs::create_directories(p.vault);
  std::ofstream(p.vault / "milk.md") << note_md("m1", "Buy milk", "two litres");
  std::ofstream(p.vault / "mum.md") << note_md("c1", "Call mum", "on Sunday");
  xdo("mousemove 10 10");
  p.start();
  ASSERT_TRUE(p.connect()) << read(p.err);
  ASSERT_EQ(p.ask("wait-frames 3"), "ok");
  int sw = 0, sh = 0;
  std::sscanf(xdo_out("getdisplaygeometry").c_str(), "%d %d", &sw, &sh);
  ASSERT_GT(sw, 400);

  // The pointer at the right edge opens the panel; the clicks below go where it comes to rest.
  json d;
  const std::optional<Win> panel = open_board_at_rest(p);
  ASSERT_TRUE(panel);
  ASSERT_EQ(p.ask("wait-frames 5"), "ok");
  EXPECT_TRUE(shot(p, "-", base / "open.png"));
  auto click = [&](int x, int y) {
    // No --sync: xdotool would wait for a motion that never comes when the pointer is already there.
    ASSERT_EQ(xdo(fmt::format("mousemove {} {}", panel->x + x, panel->y + y)), 0);
    ASSERT_TRUE(p.settled("bkl-edgeboard"));
    ASSERT_EQ(xdo("click 1"), 0);
    ASSERT_EQ(p.ask("wait-frames 3"), "ok");
  };
  auto rows = [&] { return (d = p.dump())["board"]["rows"]; };
  const json both = json::array({"c1", "m1"});
  auto sorted = [](json r) {
    std::sort(r.begin(), r.end());
    return r;
  };
  ASSERT_EQ(sorted(rows()), both);

  // Search: typed text filters the rows; Escape empties it. The user types once the click has
  // given the board the keyboard (the caret shows in the field).
  click(120, 59);
  ASSERT_TRUE(eventually([&] { return KeyHolder::focused_title() == "bkl-edgeboard"; }, 10s))
      << KeyHolder::focused_title() << "; clicked at " << panel->x + 120 << "," << panel->y + 59 << "; "
      << (d = p.dump()).dump() << (shot(p, "-", base / "no-keyboard.png") ? "" : "; no screenshot");
  ASSERT_EQ(xdo("type --delay 30 milk"), 0);
  ASSERT_TRUE(eventually([&] { return rows() == json::array({"m1"}); }, 3s)) << d.dump();
  ASSERT_EQ(xdo("key Escape"), 0);
  ASSERT_TRUE(eventually([&] { return sorted(rows()) == both; }, 3s)) << d.dump();

  // The task ticked on its row: the file records it done.
  const json order = rows();
  const int milk_row = order[0] == "m1" ? 0 : 1;
  click(22, 177 + 34 * milk_row);
  ASSERT_TRUE(eventually([&] { return read(p.vault / "milk.md").find("\ndone: ") != std::string::npos; }, 5s))
      << read(p.vault / "milk.md");
  EXPECT_EQ(read(p.vault / "mum.md").find("\ndone: "), std::string::npos);
  // The "Done" chip keeps only the done note; clicked again, it lets all through.
  click(73, 90);
  ASSERT_TRUE(eventually([&] { return rows() == json::array({"m1"}); }, 3s)) << d.dump();
  EXPECT_TRUE(shot(p, "-", base / "done-chip.png"));
  click(73, 90);
  ASSERT_TRUE(eventually([&] { return sorted(rows()) == both; }, 3s)) << d.dump();

  // A new list: its folder. A note made while it is the current list is a file inside it.
  click(105, 118);
  ASSERT_TRUE(eventually([&] { return p.dump()["board"]["adding_board"] == true; }, 3s));
  ASSERT_EQ(xdo("type --delay 30 Work"), 0);
  ASSERT_EQ(xdo("key Return"), 0);
  ASSERT_TRUE(eventually([&] { return fs::is_directory(p.vault / "Work"); }, 3s)) << read(p.err);
  ASSERT_TRUE(eventually([&] { return p.dump()["current_board"] == "Work"; }, 3s)) << p.dump().dump();
  EXPECT_TRUE(shot(p, "-", base / "list.png"));
  click(320, 20);
  ASSERT_TRUE(eventually([&] { return fs::exists(p.vault / "Work") && md_files(p.vault / "Work") == 1; }, 5s));
  EXPECT_EQ(md_files(p.vault), 2u);

  // A note moved into the list's folder by a file manager shows there too.
  fs::rename(p.vault / "mum.md", p.vault / "Work" / "mum.md");
  ASSERT_TRUE(eventually([&] { auto n = note(d = p.dump(), "c1"); return n && (*n)["path"] == "Work/mum.md"; }, 5s))
      << d.dump();
  p.quit();
}

}  // namespace

namespace {

// With a thousand notes touched today the open board's list runs on past its bottom: it stops
// at the footer's rule, and the footer's band ("1000 notes · 0 pinned") has no row drawn over it.
TEST_F(BoardRoad, TheLastRowStopsAboveTheFooter) {
  Brisklet p(base);
  fs::create_directories(p.vault);
  const long now = long(std::time(nullptr));
  for (int i = 0; i < 1000; ++i) {
    std::ofstream(p.vault / fmt::format("note-{:04}.md", i))
        << fmt::format("---\nid: n{:05}\npinned: false\nstamps:\n  title: {}\n  body: {}\n  done: 0\n  due: 0\n---\n"
                       "Errand number {}\nsomething to do today\n",
                       i, now, now, i);
  }
  xdo("mousemove 10 10");
  p.start();
  ASSERT_TRUE(p.connect()) << read(p.err);
  json d;
  std::optional<Win> panel = open_board_at_rest(p);
  ASSERT_TRUE(panel);
  // In the footer's band, above and below its words (which lie 11 to 23 points above the bottom):
  // the paper of the board only. A row's 16-point checkbox there reaches one of the two.
  auto band_ink = [](const Image& img) {
    const int b = img.h;
    const auto paper = img.at(img.w / 2, b - 30);
    int ink = 0;
    for (int y = b - 32; y < b - 3; ++y) {
      if (y >= b - 24 && y <= b - 10) continue;
      for (int x = 14; x < img.w - 14; ++x) {
        const auto c = img.at(x, y);
        ink += std::abs(c[0] - paper[0]) + std::abs(c[1] - paper[1]) + std::abs(c[2] - paper[2]) > 40;
      }
    }
    return ink;
  };
  // Shot once the rows show (their text reaches the middle of the board).
  auto board = shot_until(p, "bkl-edgeboard", base / "thousand.png", [&](const Image& img) {
    if (img.w != 340) return false;
    int rows_ink = 0;
    for (int y = img.h / 2 - 40; y < img.h / 2 + 40; ++y) rows_ink += img.at(40, y)[0] < 150;
    return rows_ink > 0;
  });
  ASSERT_TRUE(board);
  EXPECT_EQ(band_ink(*board), 0) << "a row lies over the footer";
  p.quit();
}

}  // namespace

namespace {

// Pixels of the accent green in the search row's band (the focus ring's colour).
int ring_pixels(const Image& img) {
  int n = 0;
  for (int y = 40; y < 80 && y < img.h; ++y) {
    for (int x = 0; x < img.w; ++x) {
      const auto c = img.at(x, y);
      n += std::abs(c[0] - 0x2f) + std::abs(c[1] - 0x6b) + std::abs(c[2] - 0x4f) < 40;
    }
  }
  return n;
}

// The board open under the pointer while the keys stay in another program shows no focus ring on
// its search field; a click in the field gives it the keyboard, and the ring with it.
TEST_F(BoardRoad, TheSearchFieldsRingShowsOnlyWithTheKeyboard) {
  KeyHolder other(base / "other-keys");
  ASSERT_TRUE(other.start()) << KeyHolder::focused_title();
  Brisklet p(base);
  fs::create_directories(p.vault);
  std::ofstream(p.vault / "milk.md") << note_md("m1", "Buy milk", "two litres");
  xdo("mousemove 10 10");
  p.start();
  ASSERT_TRUE(p.connect()) << read(p.err);
  json d;
  std::optional<Win> panel = open_board_at_rest(p);
  ASSERT_TRUE(panel);
  // Over the board, in the list's empty part.
  ASSERT_EQ(xdo(fmt::format("mousemove --sync {} {}", panel->x + 170, panel->y + 300)), 0);
  ASSERT_EQ(p.ask("wait-frames 5"), "ok");
  auto hovered = shot_until(p, "bkl-edgeboard", base / "hovered.png", [](const Image& img) { return img.w == 340; });
  ASSERT_TRUE(hovered);
  EXPECT_EQ(KeyHolder::focused_title(), KeyHolder::TITLE);
  EXPECT_EQ(ring_pixels(*hovered), 0) << "a focus ring while the keys are in another program";

  ASSERT_EQ(xdo(fmt::format("mousemove --sync {} {} click 1", panel->x + 120, panel->y + 59)), 0);
  ASSERT_TRUE(eventually([&] { return KeyHolder::focused_title() == "bkl-edgeboard"; }, 10s))
      << KeyHolder::focused_title();
  auto typing = shot_until(p, "bkl-edgeboard", base / "search-focused.png",
                           [](const Image& img) { return img.w == 340 && ring_pixels(img) > 100; });
  ASSERT_TRUE(typing);
  EXPECT_GT(ring_pixels(*typing), 100) << "no focus ring where the keys go";
  p.quit();
}

}  // namespace

namespace {

// The menu from the board's header opens over the board, which stays open behind it while it
// shows: what is chosen there is chosen on a board the user still sees. Escape closes the menu,
// and with the pointer gone the board folds away.
TEST_F(BoardRoad, TheBoardStaysOpenWhileItsHeaderMenuShows) {
  KeyHolder other(base / "other-keys");
  ASSERT_TRUE(other.start()) << KeyHolder::focused_title();
  Brisklet p(base);
  fs::create_directories(p.vault);
  std::ofstream(p.vault / "milk.md") << note_md("m1", "Buy milk", "two litres");
  xdo("mousemove 10 10");
  p.start();
  ASSERT_TRUE(p.connect()) << read(p.err);
  json d;
  std::optional<Win> panel = open_board_at_rest(p);
  ASSERT_TRUE(panel);
  const Win open = *panel;
  ASSERT_EQ(xdo(fmt::format("mousemove --sync {} {}", open.x + 170, open.y + 20)), 0);
  ASSERT_TRUE(p.settled("bkl-edgeboard"));
  ASSERT_EQ(xdo("click 3"), 0);
  ASSERT_TRUE(eventually([&] { return KeyHolder::focused_title() == "bkl-menu"; }, 10s)) << KeyHolder::focused_title();
  ASSERT_TRUE(p.settled("bkl-menu"));
  // The menu painted, and the board beside and under it where it was, on the screen as shown.
  std::optional<Win> menu;
  ASSERT_TRUE(eventually([&] { return (menu = window(d = p.dump(), "bkl-menu")).has_value(); }, 5s)) << d.dump();
  auto screen = shot_until(p, "-", base / "menu-over-board.png", [&](const Image& img) {
    const auto c = img.at(menu->x + menu->w / 2, menu->y + 10);
    return c[0] > 200 && c[1] > 200;  // the menu's light face, not the grey desktop
  });
  ASSERT_TRUE(screen);
  panel = window(d = p.dump(), "bkl-edgeboard");
  ASSERT_TRUE(panel);
  EXPECT_EQ(panel->w, 340) << d.dump();
  EXPECT_EQ(panel->x, open.x) << d.dump();
  EXPECT_TRUE(d.value("edge_open", false)) << d.dump();
  // The board's paper at its left end, left of the menu: the board is there on the screen.
  const auto left = screen->at(open.x + 8, open.y + open.h - 60);
  EXPECT_GT(left[0], 200) << "the board is not on the screen while its menu shows";
  ASSERT_EQ(xdo("key Escape"), 0);
  EXPECT_TRUE(eventually([&] { return !window(d = p.dump(), "bkl-menu").has_value(); }, 10s)) << d.dump();
  ASSERT_EQ(xdo("mousemove --sync 600 700"), 0);
  EXPECT_TRUE(eventually([&] { return (panel = window(d = p.dump(), "bkl-edgeboard")) && panel->w <= 10; }, 10s))
      << d.dump();
  p.quit();
}

}  // namespace

namespace {

// The program started on a vault of one note, the pointer away from the screen's edge.
void started_with_one_note(Brisklet& p, std::vector<std::string> extra_env = {}) {
  fs::create_directories(p.vault);
  std::ofstream(p.vault / "milk.md") << note_md("m1", "Buy milk", "two litres");
  xdo("mousemove 600 700");
  p.start(std::move(extra_env));
  ASSERT_TRUE(p.connect()) << read(p.err);
}

// After the board has slid open and folded away again, its strip lies at the screen's very edge
// (the last 4 points) on the screen, under every window manager; it is where the program put it.
TEST_F(BoardRoad, TheFoldedStripLiesAtTheScreensEdge) {
  Brisklet p(base);
  started_with_one_note(p);
  if (HasFatalFailure()) return;
  json d;
  ASSERT_TRUE(eventually([&] { return window(d = p.dump(), "bkl-edgeboard").has_value(); }, 30s)) << d.dump();
  int sw = 0, sh = 0;
  std::sscanf(xdo_out("getdisplaygeometry").c_str(), "%d %d", &sw, &sh);
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(fmt::format("fold {}", round));
    ASSERT_EQ(xdo(fmt::format("mousemove --sync {} {}", sw - 1, sh / 2)), 0);
    std::optional<Win> b;
    ASSERT_TRUE(eventually([&] { return (b = window(d = p.dump(), "bkl-edgeboard")) && b->w == 340; }, 10s))
        << d.dump();
    ASSERT_TRUE(p.settled("bkl-edgeboard"));
    ASSERT_EQ(xdo("mousemove --sync 600 700"), 0);
    ASSERT_TRUE(eventually([&] { return (b = window(d = p.dump(), "bkl-edgeboard")) && b->w <= 10; }, 10s))
        << d.dump();
    ASSERT_TRUE(p.settled("bkl-edgeboard"));
    std::optional<Win> x;
    EXPECT_TRUE(eventually([&] { return (x = x_geometry("bkl-edgeboard")) && x->x == sw - 4 && x->w == 4; }, 5s))
        << "the X server has the strip at " << (x ? fmt::format("{},{} {}x{}", x->x, x->y, x->w, x->h) : "none")
        << "; the program at " << b->x << "," << b->y;
  }
  shot(p, "-", base / "folded.png");
  p.quit();
}

// The times the program's pointer thread gave up the processor to wait: its wakeups.
long pointer_thread_waits(pid_t pid) {
  long total = -1;
  for (const auto& t : fs::directory_iterator(fmt::format("/proc/{}/task", pid))) {
    if (read(t.path() / "comm") != "bkl-pointer\n") continue;
    std::ifstream status(t.path() / "status");
    for (std::string line; std::getline(status, line);) {
      if (line.starts_with("voluntary_ctxt_switches:")) total = std::stol(line.substr(line.find(':') + 1));
    }
  }
  return total;
}

// A mouse moving over the empty desktop in the middle of the screen wakes the program's pointer
// thread a few times for each time the hot spot lets its moves wait (400 ms), not at each move,
// and pushed against the screen's right edge above the board's folded strip, where the strip's
// window gets no crossing, it brings the board in. The push comes after the moves on the server:
// once the board opens, every move before it has been read. The wait asks the X server, not the
// program, which would look at the pointer itself.
TEST_F(BoardRoad, AMouseInTheMiddleWakesNothingAndPushedAgainstTheRightEdgeOpensTheBoard) {
  Brisklet p(base);
  started_with_one_note(p, {"BKL_IDLE_CAP_MS=3600000"});
  if (HasFatalFailure()) return;
  json d;
  std::optional<Win> b;
  ASSERT_TRUE(eventually([&] { return (b = window(d = p.dump(), "bkl-edgeboard")).has_value(); }, 30s)) << d.dump();
  ASSERT_GT(b->y, 60) << "the strip reaches the top of the screen";
  int sw = 0, sh = 0;
  std::sscanf(xdo_out("getdisplaygeometry").c_str(), "%d %d", &sw, &sh);
  ASSERT_EQ(xdo(fmt::format("mousemove --sync {} {}", sw / 2 + 100, sh * 3 / 4)), 0);
  const long waits = pointer_thread_waits(p.pid);
  ASSERT_GE(waits, 0) << "no pointer thread";
  // A second of a mouse's moves, 16 ms apart, on a small circle over the empty desktop.
  std::string moves;
  for (int i = 0; i < 60; ++i) {
    moves += fmt::format("mousemove_relative -- {} {} sleep 0.016 ", (i / 15) % 2 ? -8 : 8, (i / 15) % 4 < 2 ? 6 : -6);
  }
  const auto began = std::chrono::steady_clock::now();
  ASSERT_EQ(xdo(moves), 0);
  ASSERT_EQ(xdo(fmt::format("mousemove --sync {} 40", sw / 2 + 100)), 0);
  ASSERT_EQ(xdo("mousemove_relative -- 2000 0"), 0);
  // The moves wait 400 ms to be told as one: one batch for each such time they took, and one
  // more for the last; each wakes the thread for the first move, the end of the wait and the
  // pointer's place read from the server, and the push once more.
  const long batches = long((std::chrono::steady_clock::now() - began) / 400ms) + 2;
  ASSERT_TRUE(eventually([&] { return (b = x_geometry("bkl-edgeboard")) && b->w == 340; }, 10s));
  EXPECT_LE(pointer_thread_waits(p.pid) - waits, 4 * batches + 2)
      << "moves in the middle woke the pointer thread more than the batches ask (" << batches << ")";
  ASSERT_TRUE(p.settled("bkl-edgeboard"));
  shot(p, "-", base / "pushed-open.png");
  p.quit();
}

// A pointer put down at the screen's right edge by a move to a place (as a remote desktop or a
// program moves it), which never pushes against the side, brings the board in wherever it rests
// in the last 4 pixels: above the board's folded strip and below it, where the strip's window gets
// no crossing. Each time it comes from the middle of the empty desktop or from over the note's
// sticker. The waits ask the X server where the board is, never the program: asking the program
// would have it look at the pointer itself. The main loop's idle cap is raised far above the
// waits, so that a frame it runs anyway, which also looks, does not hide a pointer nobody told.
TEST_F(BoardRoad, APointerPutDownAtTheRightEdgeWithoutPushingOpensTheBoard) {
  Brisklet p(base);
  started_with_one_note(p, {"BKL_IDLE_CAP_MS=3600000"});
  if (HasFatalFailure()) return;
  json d;
  ASSERT_TRUE(eventually([&] { return window(d = p.dump(), "bkl-edgeboard").has_value(); }, 30s)) << d.dump();
  std::string sticker_title;
  for (const auto& w : d.value("windows", json::array())) {
    if (w.value("title", "").starts_with("bkl-sticky-")) sticker_title = w.value("title", "");
  }
  std::optional<Win> sticker;
  ASSERT_TRUE(eventually([&] { return (sticker = x_geometry(sticker_title)).has_value(); }, 30s)) << d.dump();
  int sw = 0, sh = 0;
  std::sscanf(xdo_out("getdisplaygeometry").c_str(), "%d %d", &sw, &sh);
  std::optional<Win> strip;
  ASSERT_TRUE(eventually([&] { return (strip = x_geometry("bkl-edgeboard")) && strip->w == 4; }, 10s));
  ASSERT_GT(strip->y, 40) << "no room above the folded strip";
  ASSERT_LT(strip->y + strip->h, sh - 40) << "no room below the folded strip";
  const int above = strip->y / 2, below = (strip->y + strip->h + sh) / 2;
  struct Case {
    int x, y;
    bool from_sticker;
    const char* name;
  };
  for (const Case& c :
       {Case{sw - 1, above, false, "last-pixel-above"}, Case{sw - 4, below, false, "fourth-pixel-below"},
        Case{sw - 4, above, true, "fourth-pixel-above"}, Case{sw - 1, below, true, "last-pixel-below"}}) {
    SCOPED_TRACE(c.name);
    const int from_x = c.from_sticker ? sticker->x + sticker->w / 2 : sw / 2;
    const int from_y = c.from_sticker ? sticker->y + 30 : sh / 2;
    ASSERT_EQ(xdo(fmt::format("mousemove --sync {} {}", from_x, from_y)), 0);
    std::optional<Win> b;
    ASSERT_TRUE(eventually([&] { return (b = x_geometry("bkl-edgeboard")) && b->w == 4; }, 10s))
        << "the board stayed open";
    ASSERT_EQ(xdo(fmt::format("mousemove --sync {} {}", c.x, c.y)), 0);
    EXPECT_TRUE(eventually([&] { return (b = x_geometry("bkl-edgeboard")) && b->w == 340; }, 5s))
        << "the pointer rests at " << c.x << "," << c.y << "; the X server has the board at "
        << (b ? fmt::format("{},{} {}x{}", b->x, b->y, b->w, b->h) : "none");
    shot(p, "-", base / fmt::format("{}.png", c.name));
  }
  p.quit();
}

// A pointer that only passes by the screen's right edge while the program happens to look: a
// frame the program runs for something else finds it on the strip and opens the board, and the
// pointer leaves again before the pointer watch, which waits out a rest after a move far from
// the strip, has read where it is. The board folds once the pointer is away, as after any visit.
// The loop is held while the pointer is put down, so that the frame that runs next is the one
// that looks; it then runs until the board has opened, before the pointer leaves. Without the
// slide's motion, the board is open and still well within the watch's rest. The waits for the
// board ask the X server, never the program, which would look again itself.
TEST_F(BoardRoad, APointerThatOnlyPassesByTheRightEdgeWhileTheProgramLooksLetsTheBoardFoldAgain) {
  Brisklet p(base);
  started_with_one_note(p, {"BKL_IDLE_CAP_MS=3600000", "BKL_MOTION=0"});
  if (HasFatalFailure()) return;
  json d;
  ASSERT_TRUE(eventually([&] { return window(d = p.dump(), "bkl-edgeboard").has_value(); }, 30s)) << d.dump();
  int sw = 0, sh = 0;
  std::sscanf(xdo_out("getdisplaygeometry").c_str(), "%d %d", &sw, &sh);
  std::optional<Win> b;
  ASSERT_TRUE(eventually([&] { return (b = x_geometry("bkl-edgeboard")) && b->w == 4; }, 10s));
  ASSERT_GT(b->y, 40) << "no room above the folded strip";
  const int above = b->y / 2;
  ASSERT_EQ(xdo(fmt::format("mousemove --sync {} {}", sw / 2, sh / 2)), 0);
  for (const int round : {1, 2, 3}) {
    SCOPED_TRACE(fmt::format("round {}", round));
    ASSERT_EQ(p.ask("hold-loop"), "ok");
    ASSERT_EQ(xdo(fmt::format("mousemove --sync {} {}", sw - 1, above)), 0);
    ASSERT_EQ(p.ask("let-loop-go"), "ok");
    ASSERT_TRUE(eventually([&] { return (b = x_geometry("bkl-edgeboard")) && b->w == 340; }, 5s))
        << "the frame after the hold did not open the board for the pointer at the edge";
    ASSERT_EQ(p.ask("wait-frames 3"), "ok");
    ASSERT_EQ(xdo(fmt::format("mousemove --sync {} {}", sw / 2, sh / 2)), 0);
    // Well before the program's half-minute timers, whose frames would look anyway.
    EXPECT_TRUE(eventually([&] { return (b = x_geometry("bkl-edgeboard")) && b->w == 4; }, 3s))
        << "the board stayed open with the pointer in the middle of the screen; the X server has it at "
        << (b ? fmt::format("{},{} {}x{}", b->x, b->y, b->w, b->h) : "none");
    if (HasFailure()) break;
  }
  shot(p, "-", base / "folded-again.png");
  p.quit();
}

// The window manager's own gestures on the open board (Alt + left-drag: a move; Alt + right-drag:
// a resize under openbox, a move under xfwm4, for a window it may neither move nor resize) leave it
// at its size and place, during the drag and after it: the board's slide alone places and sizes
// it. And the board still folds once the pointer leaves it, whatever crossings the window
// manager's hold of the pointer gave it.
TEST_F(BoardRoad, TheWindowManagersGesturesLeaveTheBoardItsSizeAndItsFold) {
  Brisklet p(base);
  started_with_one_note(p);
  if (HasFatalFailure()) return;
  auto said = [](const std::optional<Win>& w) {
    return w ? fmt::format("{},{} {}x{}", w->x, w->y, w->w, w->h) : std::string("none");
  };
  for (const int button : {3, 1}) {
    SCOPED_TRACE(fmt::format("Alt + drag with button {}", button));
    std::optional<Win> open = open_board_at_rest(p);
    ASSERT_TRUE(open);
    std::optional<Win> x;
    ASSERT_TRUE(eventually([&] { return (x = x_geometry("bkl-edgeboard")) && x->w == 340; }, 5s)) << said(x);
    const Win before = *x;

    // Pressed in the board's lower left and dragged left and down, the pointer staying on the board.
    const int from_x = open->x + 100, from_y = open->y + open->h - 100;
    auto drag = [&](int step_x) {
      ASSERT_EQ(xdo(fmt::format("mousemove --sync {} {}", from_x, from_y)), 0);
      ASSERT_EQ(xdo(fmt::format("keydown alt mousedown {}", button)), 0);
      for (int step = 1; step <= 6; ++step) {
        ASSERT_EQ(xdo(fmt::format("mousemove --sync {} {}", from_x - step_x * step, from_y + 7 * step)), 0);
        ASSERT_EQ(p.ask("wait-frames 2"), "ok");
      }
    };
    drag(10);
    const std::optional<Win> dragged = x_geometry("bkl-edgeboard");
    ASSERT_EQ(xdo(fmt::format("mouseup {} keyup alt", button)), 0);
    ASSERT_EQ(p.ask("wait-frames 10"), "ok");
    const std::optional<Win> after = x_geometry("bkl-edgeboard");
    shot(p, "-", base / fmt::format("after-gesture-{}.png", button));
    EXPECT_TRUE(dragged && dragged->x == before.x && dragged->y == before.y && dragged->w == before.w &&
                dragged->h == before.h)
        << "during the drag: " << said(dragged) << ", before it: " << said(before);
    EXPECT_TRUE(after && after->x == before.x && after->y == before.y && after->w == before.w &&
                after->h == before.h)
        << "after the drag: " << said(after) << ", before it: " << said(before);
    const std::optional<Win> kept = window(p.dump(), "bkl-edgeboard");
    EXPECT_TRUE(kept && kept->w == 340) << said(kept);

    // The same gesture carried off the board and let go there: the window manager held the pointer
    // as it left, and the board folds all the same.
    drag(40);
    ASSERT_EQ(xdo(fmt::format("mouseup {} keyup alt", button)), 0);
    // Away from the board (no --sync: the pointer may already be there).
    ASSERT_EQ(xdo("mousemove 600 700"), 0);
    std::optional<Win> folded;
    EXPECT_TRUE(eventually([&] { return (folded = x_geometry("bkl-edgeboard")) && folded->w == 4; }, 10s))
        << "with the pointer away, the X server has the board at " << said(folded);
    shot(p, "-", base / fmt::format("after-gesture-{}-pointer-away.png", button));
  }
  p.quit();
}

}  // namespace

namespace {

// Notes without a title are not blank rows on the board: one shows the start of its text, one
// with no text at all is named "Untitled".
TEST_F(BoardRoad, UntitledNotesShowTheirFirstWordsOnTheBoard) {
  Brisklet p(base);
  fs::create_directories(p.vault);
  const long now = long(std::time(nullptr));
  auto untitled = [&](const std::string& id, const std::string& body) {
    return fmt::format("---\nid: {}\npinned: false\nstamps:\n  title: {}\n  body: {}\n  done: 0\n  due: 0\n---\n\n{}",
                       id, now, now, body);
  };
  std::ofstream(p.vault / "first.md") << untitled("u00001", "- [ ] call the plumber about the sink\n");
  std::ofstream(p.vault / "second.md") << untitled("u00002", "");
  xdo("mousemove 600 700");
  p.start();
  ASSERT_TRUE(p.connect()) << read(p.err);
  json d;
  ASSERT_TRUE(eventually([&] { return window(d = p.dump(), "bkl-edgeboard").has_value(); }, 30s)) << d.dump();
  int sw = 0, sh = 0;
  std::sscanf(xdo_out("getdisplaygeometry").c_str(), "%d %d", &sw, &sh);
  ASSERT_EQ(xdo(fmt::format("mousemove --sync {} {}", sw - 1, sh / 2)), 0);
  std::optional<Win> b;
  ASSERT_TRUE(eventually([&] { return (b = window(d = p.dump(), "bkl-edgeboard")) && b->w == 340; }, 10s)) << d.dump();
  ASSERT_TRUE(p.settled("bkl-edgeboard"));
  // Below the group's heading: each row's words right of its checkbox.
  auto words = [](const Image& img, int y0, int y1) {
    int ink = 0;
    for (int y = y0; y < y1; ++y) {
      const auto paper = img.at(300, y);
      for (int x = 39; x < 250; ++x) {
        const auto c = img.at(x, y);
        ink += std::abs(c[0] - paper[0]) + std::abs(c[1] - paper[1]) + std::abs(c[2] - paper[2]) > 60;
      }
    }
    return ink;
  };
  auto board = shot_until(p, "bkl-edgeboard", base / "untitled.png",
                          [&](const Image& img) { return img.w == 340 && words(img, 165, 230) > 0; });
  ASSERT_TRUE(board);
  // Two rows of about 34 points from below the heading: both carry words.
  EXPECT_GT(words(*board, 162, 196), 30) << "the first row is blank";
  EXPECT_GT(words(*board, 196, 230), 30) << "the second row is blank";
  p.quit();
}

}  // namespace

// The board's first slide in after a start, as the X server sees it: every place the window
// manager gives the board's window from its map on, step by step, from the edge inwards, never
// back, and no step further than the time since the place before allows.
#include <poll.h>
#include <signal.h>
#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <thread>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "key_holder.hpp"
#include "scenario.hpp"

namespace {

using namespace bkl_scenario;
using BoardSlide = BaseFolder;

// The places the X server gives the top-level windows, recorded as they change (creation and
// configure events on the root window) and from the moment each is mapped, so that no step is
// missed between two looks and what was shown before the first look is seen too. A reader of its
// own takes the events as they come and marks each with the time it read them and the time of
// the read before: a place told in one read was given after the read before it, and before its
// own, which bounds the time between two places the way the test's own looks could not.
struct Places {
  using Clock = std::chrono::steady_clock;
  struct Place {
    xcb_window_t window;
    bool map;  // the window was mapped here: from now on it is seen
    int x, w;
    Clock::time_point read, before;
  };
  std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> c{xcb_connect(nullptr, nullptr), &xcb_disconnect};
  xcb_window_t root{0};
  std::vector<Place> seen{};
  std::mutex mu{};
  std::vector<Place> heard{};  // guarded by mu: read by the reader, not yet taken
  std::atomic<bool> stop{false};
  std::atomic<uint64_t> passes{0};  // the reader's passes so far
  // A process the reader stops (SIGSTOP) the moment it reads that the window `hold_on` has grown
  // wider than the strip: a test's own look would come a frame or more after that place.
  std::atomic<pid_t> hold_pid{0};
  std::atomic<xcb_window_t> hold_on{0};
  std::atomic<bool> held{false};
  std::thread reader{};

  ~Places() {
    stop = true;
    if (reader.joinable()) reader.join();
    // Whatever the test did meanwhile, the process it had the reader stop runs again.
    if (held) ::kill(hold_pid, SIGCONT);
  }
  bool open() {
    if (xcb_connection_has_error(c.get())) return false;
    root = xcb_setup_roots_iterator(xcb_get_setup(c.get())).data->root;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c.get(), root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(c.get());
    reader = std::thread([this] { read_events(); });
    return true;
  }
  void read_events() {
    Clock::time_point last = Clock::now();
    pollfd fd{xcb_get_file_descriptor(c.get()), POLLIN, 0};
    while (!stop) {
      const bool readable = ::poll(&fd, 1, 50) > 0;
      const auto now = Clock::now();
      std::vector<Place> batch;
      // Events a round trip of the test's own read off the connection wait in its queue.
      xcb_generic_event_t* e = readable ? xcb_poll_for_event(c.get()) : xcb_poll_for_queued_event(c.get());
      for (; e; e = xcb_poll_for_queued_event(c.get())) {
        note(e, now, last, batch);
        free(e);
      }
      if (readable) last = now;
      {
        std::lock_guard lock(mu);
        heard.insert(heard.end(), batch.begin(), batch.end());
      }
      ++passes;
    }
  }
  void note(xcb_generic_event_t* e, Clock::time_point now, Clock::time_point last, std::vector<Place>& out) {
    switch (e->response_type & 0x7f) {
      case XCB_CREATE_NOTIFY: {
        auto* ce = reinterpret_cast<xcb_create_notify_event_t*>(e);
        if (ce->parent == root) out.push_back({ce->window, false, ce->x, ce->width, now, last});
        break;
      }
      case XCB_CONFIGURE_NOTIFY: {
        auto* ce = reinterpret_cast<xcb_configure_notify_event_t*>(e);
        out.push_back({ce->window, false, ce->x, ce->width, now, last});
        if (hold_on != 0 && ce->window == hold_on && ce->width > 4 && !held.exchange(true)) ::kill(hold_pid, SIGSTOP);
        break;
      }
      case XCB_MAP_NOTIFY:
        out.push_back({reinterpret_cast<xcb_map_notify_event_t*>(e)->window, true, 0, 0, now, last});
        break;
    }
  }
  void take() {
    // A round trip first: every event the server sent before it is then read, and the reader's
    // second pass after it has handed them all over.
    free(xcb_get_input_focus_reply(c.get(), xcb_get_input_focus(c.get()), nullptr));
    const uint64_t from = passes;
    while (passes < from + 2) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::lock_guard lock(mu);
    seen.insert(seen.end(), heard.begin(), heard.end());
    heard.clear();
  }
  // The places where `w` was seen: from its first map on (the first is the place it was mapped
  // at), or those recorded from the `from`-th record on.
  std::vector<Place> shown(xcb_window_t w, size_t from = 0) const {
    std::vector<Place> out;
    std::optional<Place> last;
    bool mapped = from > 0;
    for (size_t i = 0; i < seen.size(); ++i) {
      const Place& p = seen[i];
      if (p.window != w) continue;
      if (p.map) {
        if (!mapped && last) out.push_back(*last);
        mapped = true;
      } else {
        last = p;
        if (mapped && i >= from) out.push_back(*last);
      }
    }
    return out;
  }
  // The top-level window (a child of the root, the window manager's frame if it has one) that
  // holds the window.
  std::optional<xcb_window_t> top_of(xcb_window_t w) {
    for (;;) {
      auto* tree = xcb_query_tree_reply(c.get(), xcb_query_tree(c.get(), w), nullptr);
      if (!tree) return std::nullopt;
      const xcb_window_t parent = tree->parent;
      free(tree);
      if (parent == root) return w;
      w = parent;
    }
  }
};

using Way = std::vector<Places::Place>;

std::string text_of(const Way& way) {
  std::string out;
  for (const auto& p : way) out += fmt::format(" {}/{}", p.x, p.w);
  return out;
}

// The panel's slide: 300 ms on a quadratic ease in and out, whose steepest point covers twice the
// distance per time of an even pace.
constexpr double SLIDE_MS = 300;
// Time a step may have beyond what the reads bound: the window manager tells a place a little after
// the program set it, and the reads are taken in turns with other work on a busy machine.
constexpr double SLACK_MS = 50;

// What is wrong with a slide's way, empty when nothing is: every place reaches the screen's edge
// as far as the open panel does (its right edge `reach` or further right), each lies further in
// than the one before when `inward` (further out when not), and no step is longer than the time
// between the two places allows the slide to go over the `distance` it covers. Each frame places
// the board by the time gone, so a frame a busy machine drew late lands further on; a board that
// ran ahead of its time, or went back to an earlier step, is what a user sees wrong. The longest
// step is kept in `largest` and printed. Without a `distance` the steps' lengths are not weighed
// against their times: a window manager held back takes the steps in all at once, and the times
// it gives them then say nothing of the program's pace.
std::string fault_of(const Way& way, bool inward, int reach, std::optional<int> distance, int& largest) {
  if (way.size() < 3) return "no slide";
  for (const auto& p : way) {
    if (p.x + p.w < reach) return fmt::format("seen away from the edge at {}/{}", p.x, p.w);
  }
  for (size_t i = 1; i < way.size(); ++i) {
    const int step = inward ? way[i - 1].x - way[i].x : way[i].x - way[i - 1].x;
    if (step < 0) return fmt::format("seen back towards where it came from at {}/{}", way[i].x, way[i].w);
    largest = std::max(largest, step);
    if (!distance) continue;
    const double ms = std::chrono::duration<double, std::milli>(way[i].read - way[i - 1].before).count();
    const double allowed = 2.0 * *distance * (ms + SLACK_MS) / SLIDE_MS + 1;
    if (step > allowed) {
      return fmt::format("a step of {} px to {}/{} within {:.0f} ms, which allow {:.0f} px", step, way[i].x, way[i].w,
                         ms, allowed);
    }
  }
  return "";
}

// A first start of the program in its own folder, once its board's window is there: the board's
// window as the X server has it on the screen (its frame, under a window manager).
std::optional<xcb_window_t> started_with_board(Brisklet& p, Places& places) {
  fs::create_directories(p.dir);
  p.start();
  if (!p.connect()) {
    ADD_FAILURE() << "no test hook: " << read(p.err);
    return std::nullopt;
  }
  json d;
  if (!eventually([&] { return window(d = p.dump(), "bkl-edgeboard").has_value(); }, 30s) ||
      p.ask("wait-frames 5") != "ok") {
    ADD_FAILURE() << "no board: " << d.dump();
    return std::nullopt;
  }
  const std::string id = xdo_out("search --name '^bkl-edgeboard$'");
  if (id.empty()) {
    ADD_FAILURE() << "the board's window is not on the display";
    return std::nullopt;
  }
  return places.top_of(xcb_window_t(std::stoul(id)));
}

// Twelve first starts, each with the board's first slide in, its fold and its next slide in,
// recorded from before the program starts. The board is only ever seen where its slides put it:
// mapped as the strip at the screen's right edge, then further in at every step, never first
// somewhere inside the screen and then back at the edge (openbox once showed the whole panel at
// 1280 - 340 for a moment: 1276/4 940/340 1246/340 ...); folding, further out at every step to the
// strip at the edge, never the strip inside the screen (1246/340 1246/4 1276/4). Each slide ends
// where the board rests, and none goes back to an earlier step (two slides' timers writing the
// one window once showed 1246 930 1246 930). A busy machine draws fewer frames, so a slide may
// land further on at once (1246 1218 930 on two shared cores), never further than its time allows.
TEST_F(BoardSlide, FirstSlideInMovesFrameByFrame) {
  KeyHolder other(base / "other-keys");
  ASSERT_TRUE(other.start()) << KeyHolder::focused_title();
  int sw = 0, sh = 0;
  std::sscanf(xdo_out("getdisplaygeometry").c_str(), "%d %d", &sw, &sh);
  int largest = 0, away = 0;
  for (int open = 0; open < 12; ++open) {
    SCOPED_TRACE(open);
    ASSERT_EQ(xdo(fmt::format("mousemove --sync {} {}", sw / 2, sh / 2)), 0);
    Places places;
    ASSERT_TRUE(places.open());
    Brisklet p(base / fmt::format("open-{}", open));
    const auto top = started_with_board(p, places);
    ASSERT_TRUE(top);

    const auto rest = open_board_at_rest(p);
    ASSERT_TRUE(rest);
    places.take();
    const Way in = places.shown(*top);
    const int reach = rest->x + rest->w;
    const int distance = sw - 4 - rest->x;
    const std::string fault = fault_of(in, true, reach, distance, largest);
    if (!fault.empty()) ++away;
    EXPECT_EQ(fault, "") << "the board's first slide in (x/width from its map):" << text_of(in);
    ASSERT_FALSE(in.empty());
    EXPECT_EQ(in.front().x + in.front().w, sw) << "mapped away from the edge:" << text_of(in);
    EXPECT_EQ(in.back().x, rest->x) << text_of(in);

    const size_t folding = places.seen.size();
    ASSERT_EQ(xdo(fmt::format("mousemove --sync {} {}", sw / 2, sh / 2)), 0);
    std::optional<Win> strip;
    ASSERT_TRUE(eventually(
        [&] {
          strip = window(p.dump(), "bkl-edgeboard");
          if (strip && strip->w == 4) return true;
          p.ask("wait-frames 3");
          return false;
        },
        10s));
    places.take();
    const Way out = places.shown(*top, folding);
    int unused = 0;
    EXPECT_EQ(fault_of(out, false, reach, distance, unused), "") << "the board's fold (x/width):" << text_of(out);
    ASSERT_FALSE(out.empty());
    EXPECT_EQ((std::pair{out.back().x, out.back().w}), (std::pair{sw - 4, 4})) << text_of(out);

    const size_t opening = places.seen.size();
    ASSERT_TRUE(open_board_at_rest(p));
    places.take();
    const Way again = places.shown(*top, opening);
    EXPECT_EQ(fault_of(again, true, reach, distance, largest), "") << "the board's next slide in (x/width):"
                                                                   << text_of(again);
    ASSERT_FALSE(again.empty());
    EXPECT_EQ(again.back().x, rest->x) << text_of(again);
  }
  std::printf("largest step of the board's slides in: %d px; %d of 12 first slides in seen away from where they "
              "put the board\n",
              largest, away);
}

// The window manager of this test's display (openbox or xfwm4), found by its name and its display.
std::optional<pid_t> window_manager() {
  const std::string display = std::string("DISPLAY=") + (std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "");
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string comm;
    std::getline(std::ifstream(entry.path() / "comm"), comm);
    if (comm != "openbox" && comm != "xfwm4") continue;
    std::ifstream env(entry.path() / "environ", std::ios::binary);
    const std::string vars{std::istreambuf_iterator<char>(env), std::istreambuf_iterator<char>()};
    if ((std::string(1, '\0') + vars).find(std::string(1, '\0') + display + '\0') != std::string::npos) {
      return pid_t(std::stoi(name));
    }
  }
  return std::nullopt;
}

// A window manager that falls behind, as one does on a busy machine: it is stopped from the moment
// the board's first step has reached the X server (before it has told the window where that step
// put it) until the program has ended its slide by its own clock, and only then takes in the rest.
// The board then shows the slide's steps in their order and rests at its open place; it is never
// sent back to a place it had before (it went back to the strip's place, which openbox shows at
// 1246, once the slide had reached 930: 1246 ... 930 1246 930).
TEST_F(BoardSlide, ASlideTheWindowManagerTakesInLateNeverGoesBack) {
  KeyHolder other(base / "other-keys");
  ASSERT_TRUE(other.start()) << KeyHolder::focused_title();
  int sw = 0, sh = 0;
  std::sscanf(xdo_out("getdisplaygeometry").c_str(), "%d %d", &sw, &sh);
  const auto wm = window_manager();
  if (!wm) GTEST_SKIP() << "no window manager of this display to hold back";
  int unused = 0;
  for (int open = 0; open < 5; ++open) {
    SCOPED_TRACE(open);
    ASSERT_EQ(xdo(fmt::format("mousemove --sync {} {}", sw / 2, sh / 2)), 0);
    Places places;
    ASSERT_TRUE(places.open());
    Brisklet p(base / fmt::format("open-{}", open));
    json d;
    const auto top = started_with_board(p, places);
    ASSERT_TRUE(top);

    places.hold_pid = *wm;
    places.hold_on = *top;
    {
      // Let go whatever happens below: the window manager is the rig's, not this test's.
      struct Resume {
        pid_t pid;
        ~Resume() { ::kill(pid, SIGCONT); }
      } resume{*wm};
      ASSERT_EQ(xdo(fmt::format("mousemove --sync {} {}", sw - 1, sh / 2)), 0);
      ASSERT_TRUE(eventually([&] { return places.held.load(); }, 10s)) << "the board's first step never seen";
      ASSERT_TRUE(eventually([&] { return (d = p.dump()).value("edge_open", false); }, 10s)) << d.dump();
      ASSERT_EQ(p.ask("wait-frames 3"), "ok");
    }

    // Where the program rests the board (the pointer is still on the edge, where it went).
    std::optional<Win> rest;
    ASSERT_TRUE(eventually(
        [&] {
          const auto was = rest;
          rest = window(d = p.dump(), "bkl-edgeboard");
          if (rest && was && rest->w == 340 && was->x == rest->x) return true;
          p.ask("wait-frames 3");
          return false;
        },
        10s))
        << d.dump();
    Way in;
    const bool there = eventually(
        [&] {
          places.take();
          in = places.shown(*top);
          return !in.empty() && in.back().x == rest->x && in.back().w == rest->w;
        },
        10s);
    ASSERT_EQ(p.ask("wait-frames 3"), "ok");
    places.take();
    in = places.shown(*top);
    EXPECT_TRUE(there) << "the board never shown where it rests:" << text_of(in);
    EXPECT_EQ(fault_of(in, true, rest->x + rest->w, std::nullopt, unused), "")
        << "the board's slide in (x/width from its map):" << text_of(in);
    ASSERT_FALSE(in.empty());
    EXPECT_EQ(in.back().x, rest->x) << text_of(in);
  }
}

}  // namespace

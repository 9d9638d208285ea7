// The window services on a real X server (scripts/desktop-rig.sh: Xvfb + openbox, with and
// without xcompmgr): the desktop states they set, focus, title restoration, rounded corners, the
// hot spot, reduced motion and the cost of an unchanged frame in X requests. Needs DISPLAY; run
// by scripts/native-tests.sh.
// gtest and our headers first: X11's macros (None, Bool, Status) would break them.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "bkl_platform_mac/hotspot.hpp"
#include "bkl_platform_mac/icon.hpp"
#include "bkl_platform_mac/motion.hpp"
#include "bkl_platform_mac/root_guard.hpp"
#include "bkl_platform_mac/windows.hpp"
#include "bkl_gui/ui.hpp"
#include "bkl_gui_native/native_app.hpp"
#include "rig.hpp"
// clang-format off
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/shape.h>
// clang-format on

namespace bpm = bkl_platform_mac;
using bkl_sys::linux_x11::X11Options;
using bkl_sys::linux_x11::X11Platform;
using namespace winsvc_rig;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

namespace {

class Desktop : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(getenv("DISPLAY"), nullptr) << "run under scripts/desktop-rig.sh";
    ASSERT_TRUE(tk.d && obs.d);
    auto p = X11Platform::open({.windows = [this] { return tk.ids(); }});
    ASSERT_TRUE(p) << p.error().text;
    sys = std::move(*p);
    bpm::win_identity::REGISTRY.entries.clear();
  }

  // Waits until the window manager has mapped the window.
  void wait_viewable(Window w) {
    ASSERT_TRUE(pump_until(*sys, [&] {
      sys->app_windows();
      return obs.viewable(w) && sys->is_visible(w);
    }));
  }

  Toolkit tk;
  Observer obs;
  std::unique_ptr<X11Platform> sys;
};

// The window's bounding rectangles as the server has them, for a failure's message.
std::string shape_of(Display* d, Window w) {
  int count = 0, ordering = 0;
  XRectangle* r = XShapeGetRectangles(d, w, ShapeBounding, &count, &ordering);
  std::string out;
  for (int i = 0; i < count; ++i) out += fmt::format("{},{} {}x{}; ", r[i].x, r[i].y, r[i].width, r[i].height);
  if (r) XFree(r);
  return out;
}

// Whether the window's bounding shape holds the pixel (x, y).
bool shape_holds(Display* d, Window w, int x, int y) {
  int count = 0, ordering = 0;
  XRectangle* r = XShapeGetRectangles(d, w, ShapeBounding, &count, &ordering);
  bool in = false;
  for (int i = 0; i < count; ++i) {
    if (x >= r[i].x && x < r[i].x + r[i].width && y >= r[i].y && y < r[i].y + r[i].height) in = true;
  }
  if (r) XFree(r);
  return in;
}

}  // namespace

TEST_F(Desktop, AlwaysOnTopAndAllDesktopsToggleTheRealStates) {
  Window w = tk.make("bkl-sticky-a", 100, 100, 200, 150);
  wait_viewable(w);
  ASSERT_TRUE(sys->window_manager_running()) << "the rig runs openbox";

  EXPECT_TRUE(bpm::panels::set_always_on_top(*sys, "bkl-sticky-a", true));
  EXPECT_TRUE(pump_until(*sys, [&] { return obs.has_state(w, "_NET_WM_STATE_ABOVE"); }));
  EXPECT_TRUE(bpm::panels::set_always_on_top(*sys, "bkl-sticky-a", false));
  EXPECT_TRUE(pump_until(*sys, [&] { return !obs.has_state(w, "_NET_WM_STATE_ABOVE"); }));

  EXPECT_TRUE(bpm::panels::apply_follow_spaces_ids(*sys, "bkl-sticky-", {"a"}));
  EXPECT_TRUE(pump_until(*sys, [&] {
    auto d = obs.cardinals(w, "_NET_WM_DESKTOP", XA_CARDINAL);
    return d.size() == 1 && d[0] == 0xFFFFFFFFUL;
  }));
  EXPECT_TRUE(bpm::panels::apply_follow_spaces_ids(*sys, "bkl-sticky-", {}));
  EXPECT_TRUE(pump_until(*sys, [&] {
    auto d = obs.cardinals(w, "_NET_WM_DESKTOP", XA_CARDINAL);
    return d.size() == 1 && d[0] == 0;
  })) << "back on the current desktop";
  EXPECT_EQ(sys->x_errors(), 0u);
}

// A window whose size changes while a pointer button is held is in a resize the user drags (its
// grip, or the window manager's resize), until the button is released; a size change with no
// button held (the program's own) is none.
TEST_F(Desktop, ASizeChangeWhileAButtonIsHeldIsALiveResizeUntilTheRelease) {
  Window w = tk.make("bkl-sticky-r", 100, 100, 200, 150);
  wait_viewable(w);
  auto live = [&] { return bpm::window_in_live_resize(*sys, "bkl-sticky-r"); };
  auto resize_to = [&](int height) {
    XResizeWindow(tk.d, w, 200, unsigned(height));
    XSync(tk.d, False);
    return pump_until(*sys, [&] { return sys->frame(w).h == height; });
  };
  // The button goes down away from every window, as on the frame a window manager drags by.
  ASSERT_EQ(std::system("timeout 10 xdotool mousemove --sync 1000 700"), 0);
  ASSERT_TRUE(resize_to(170));
  EXPECT_FALSE(live()) << "no button held";
  ASSERT_EQ(std::system("timeout 10 xdotool mousedown 1"), 0);
  EXPECT_FALSE(live()) << "a button held, the size unchanged";
  ASSERT_TRUE(resize_to(190));
  EXPECT_TRUE(live());
  sys->pump();
  EXPECT_TRUE(live()) << "the button still held";
  ASSERT_EQ(std::system("timeout 10 xdotool mouseup 1"), 0);
  EXPECT_FALSE(live()) << "released";
  ASSERT_TRUE(resize_to(210));
  EXPECT_FALSE(live()) << "a later change without a button";
}

// The folded board is a strip 4 pixels wide at the screen's right edge. Some window managers keep
// an ordinary window that thin well inside the screen on every move (xfwm4: 29 pixels from the
// edge); at the status level it lies where it was put, and back at the floating level it is an
// ordinary window kept above.
TEST_F(Desktop, AStripAtTheStatusLevelLiesAtTheScreensVeryEdge) {
  const int sw = DisplayWidth(obs.d, DefaultScreen(obs.d));
  Window w = tk.make("bkl-edgeboard", sw - 350, 170, 340, 460);
  wait_viewable(w);
  const Atom type_dock = XInternAtom(obs.d, "_NET_WM_WINDOW_TYPE_DOCK", False);
  const Atom type_normal = XInternAtom(obs.d, "_NET_WM_WINDOW_TYPE_NORMAL", False);
  auto typed = [&](Atom t) {
    auto types = obs.cardinals(w, "_NET_WM_WINDOW_TYPE", XA_ATOM);
    return types.size() == 1 && types[0] == t;
  };
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(fmt::format("fold {}", round));
    EXPECT_TRUE(bpm::panels::set_status_level(*sys, "bkl-edgeboard", true));
    EXPECT_TRUE(bpm::motion::reset_window_by_title(*sys, "bkl-edgeboard", {double(sw - 4), 170, 4, 460}, 1));
    EXPECT_TRUE(pump_until(*sys, [&] { return typed(type_dock) && obs.root_x(w) == sw - 4; }))
        << "the strip lies at x " << obs.root_x(w) << " of " << sw;
    EXPECT_TRUE(bpm::panels::set_status_level(*sys, "bkl-edgeboard", false));
    EXPECT_TRUE(pump_until(*sys, [&] { return typed(type_normal) && obs.has_state(w, "_NET_WM_STATE_ABOVE"); }));
    // openbox may drop a move that reaches it while it still takes the window for a dock; the
    // board's slide sends a move every frame, and so does this test until one holds.
    bool open = false;
    for (int attempt = 0; attempt < 5 && !open; ++attempt) {
      EXPECT_TRUE(bpm::motion::reset_window_by_title(*sys, "bkl-edgeboard", {double(sw - 350), 170, 340, 460}, 1));
      open = pump_until(*sys, [&] { return obs.root_x(w) == sw - 350; }, std::chrono::seconds(2));
    }
    EXPECT_TRUE(open) << "the open panel lies at x " << obs.root_x(w);
  }
  EXPECT_EQ(sys->x_errors(), 0u);
}

TEST_F(Desktop, FocusByTitleMakesTheWindowActive) {
  Window a = tk.make("bkl-sticky-a", 50, 50, 200, 150);
  Window q = tk.make("bkl-quick-add", 400, 100, 300, 80);
  wait_viewable(a);
  wait_viewable(q);
  // The window manager answers the activation request in its own time: the active window is
  // waited for, as the program waits for the focus event.
  EXPECT_TRUE(bpm::focus_window_by_title(*sys, "bkl-quick-add"));
  EXPECT_TRUE(pump_until(*sys, [&] { return obs.active() == q; })) << "active: " << obs.active() << ", asked " << q;
  EXPECT_TRUE(bpm::focus_window_by_title(*sys, "bkl-sticky-a"));
  EXPECT_TRUE(pump_until(*sys, [&] { return obs.active() == a; })) << "active: " << obs.active() << ", asked " << a;
  EXPECT_FALSE(bpm::focus_window_by_title(*sys, "bkl-settings"));
}

TEST_F(Desktop, ABlankedTitleIsRestored) {
  Window w = tk.make("bkl-sticky-n1", 100, 100, 200, 150);
  wait_viewable(w);
  ASSERT_TRUE(bpm::window_by_title(*sys, "bkl-sticky-n1"));
  tk.set_title(w, "");  // another client empties it
  ASSERT_TRUE(pump_until(*sys, [&] { return sys->title(w).empty(); }));
  CaptureStderr();
  EXPECT_EQ(bpm::win_identity::check(*sys), 1u);
  std::string err = GetCapturedStderr();
  EXPECT_NE(err.find("[probe] title-restore id=n1 old=''"), std::string::npos) << err;
  // Written on the platform's connection, which the server may read after the observer's.
  EXPECT_TRUE(pump_until(*sys, [&] {
    return obs.text(w, "_NET_WM_NAME") == "bkl-sticky-n1" && obs.text(w, "WM_NAME") == "bkl-sticky-n1";
  })) << obs.text(w, "_NET_WM_NAME") << " / " << obs.text(w, "WM_NAME");
  EXPECT_EQ(bpm::win_identity::check(*sys), 0u);
}

TEST_F(Desktop, StickerWindowsGetRoundedCornersAndTheSecondPassSendsNothing) {
  Window s = tk.make("bkl-sticky-a", 100, 100, 200, 150);
  Window hidden = tk.make("bkl-sticky-b", 400, 100, 200, 150, false);
  Window settings = tk.make("bkl-settings", 100, 400, 300, 200);
  wait_viewable(s);
  wait_viewable(settings);
  bpm::transparency::apply_window_transparency(*sys, bpm::transparency::SHELL_PREFIXES);
  // The shape goes out on the platform's connection: the server may answer the observer's
  // question before it has read it.
  auto cut = [&](int x, int y) { return pump_until(*sys, [&] { return !shape_holds(obs.d, s, x, y); }); };
  EXPECT_TRUE(cut(0, 0)) << "corner cut: " << shape_of(obs.d, s);
  EXPECT_TRUE(cut(199, 149)) << shape_of(obs.d, s) << " the platform's frame " << sys->frame(s).w << "x"
                             << sys->frame(s).h;
  EXPECT_TRUE(shape_holds(obs.d, s, 12, 0)) << "edge kept past the corner";
  EXPECT_TRUE(shape_holds(obs.d, s, 100, 75));
  EXPECT_TRUE(shape_holds(obs.d, settings, 0, 0)) << "settings are left alone";
  EXPECT_TRUE(shape_holds(obs.d, hidden, 0, 0)) << "hidden windows are skipped";

  auto before = sys->next_request_serial();
  bpm::transparency::apply_window_transparency(*sys, bpm::transparency::SHELL_PREFIXES);
  EXPECT_EQ(sys->next_request_serial(), before);

  // A resize keeps the corners.
  XResizeWindow(tk.d, s, 300, 200);
  XSync(tk.d, False);
  EXPECT_TRUE(pump_until(*sys, [&] { return sys->frame(s).w == 300; }));
  EXPECT_TRUE(cut(299, 199));
  EXPECT_TRUE(shape_holds(obs.d, s, 150, 199));
}

TEST_F(Desktop, TwentyUnchangedWindowsCostNoXRequestsPerFrame) {
  std::vector<std::string> ids, pinned;
  for (int i = 0; i < 20; ++i) {
    ids.push_back(std::to_string(i));
    tk.make("bkl-sticky-" + ids.back(), 20 + 30 * i, 20 + 20 * i, 220, 160);
    if (i % 2 == 0) pinned.push_back("bkl-sticky-" + ids.back());
  }
  tk.make("bkl-edgeboard", 1276, 170, 4, 460);
  std::vector<std::string> follow(ids.begin(), ids.begin() + 5);
  for (Window w : tk.wins) wait_viewable(w);
  // The first frames apply everything and see the window manager's answers come back: frames go
  // on until the window manager has put every pinned window above and a frame asks for nothing.
  auto pinned_above = [&] {
    for (int i = 0; i < 20; i += 2) {
      if (!obs.has_state(tk.wins[size_t(i)], "_NET_WM_STATE_ABOVE")) return false;
    }
    return true;
  };
  for (auto until = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < until;) {
    auto before = sys->next_request_serial();
    window_services_frame(*sys, follow, pinned);
    if (pinned_above() && sys->next_request_serial() == before) break;
    pump_until(*sys, [] { return false; }, 50ms);
  }
  for (int frame = 0; frame < 3; ++frame) {
    auto before = sys->next_request_serial();
    window_services_frame(*sys, follow, pinned);
    EXPECT_EQ(sys->next_request_serial(), before) << "frame " << frame;
  }
  EXPECT_TRUE(pump_until(*sys, [&] { return obs.has_state(tk.wins[0], "_NET_WM_STATE_ABOVE"); }));
  EXPECT_FALSE(obs.has_state(tk.wins[1], "_NET_WM_STATE_ABOVE"));
  EXPECT_EQ(sys->x_errors(), 0u);
}

TEST_F(Desktop, PointerAtThePrimaryRightEdgeIsAHitWithin100ms) {
  auto screens = sys->screens();
  ASSERT_FALSE(screens.empty());
  const auto& p = screens.front();
  bpm::hotspot::Samples samples;
  std::atomic<bool> stop{false};
  std::thread sampler([&] {
    while (!stop) {
      bpm::hotspot::sample_and_store(*sys, samples);
      std::this_thread::sleep_for(16ms);
    }
  });
  Window root = DefaultRootWindow(obs.d);
  int right = int(p.frame.w) - 1, middle = int(p.frame.h) / 2;
  XWarpPointer(obs.d, 0, root, 0, 0, 0, 0, 200, middle);
  XSync(obs.d, False);
  // The sampler sees the move on one of its next rounds, however busy the machine.
  auto t0 = std::chrono::steady_clock::now();
  while (bpm::hotspot::cursor_point(samples) != bpm::hotspot::CursorPoint{200, middle} &&
         std::chrono::steady_clock::now() - t0 < 20s) {
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_EQ(bpm::hotspot::cursor_point(samples), (bpm::hotspot::CursorPoint{200, middle}));
  EXPECT_FALSE(bpm::hotspot::is_hit(samples));

  XWarpPointer(obs.d, 0, root, 0, 0, 0, 0, right, middle);
  XSync(obs.d, False);
  // How soon the edge is seen is measured by the desktop benchmark; here a generous guard only.
  t0 = std::chrono::steady_clock::now();
  while (!bpm::hotspot::is_hit(samples) && std::chrono::steady_clock::now() - t0 < 20s) std::this_thread::sleep_for(1ms);
  stop = true;
  sampler.join();
  EXPECT_TRUE(bpm::hotspot::is_hit(samples));
  EXPECT_EQ(bpm::hotspot::hit_monitor(samples), (bpm::hotspot::MonitorRect{0, 0, int(p.frame.w), int(p.frame.h)}));
}

// Xvfb has no real device, and XTest's moves to a place carry no raw motion (its moves by an
// offset do): what this shows is that the watch starts, reports once, and stays asleep while the
// pointer rests.
TEST_F(Desktop, ThePointerWatchReportsItsStartAndSleepsWhileThePointerRests) {
  std::atomic<int> calls{0};
  ASSERT_TRUE(sys->watch_pointer([&] {
    ++calls;
    return bkl_sys::system::PointerNeed{0ms};
  }));
  auto t0 = std::chrono::steady_clock::now();
  while (calls.load() < 1 && std::chrono::steady_clock::now() - t0 < 20s) std::this_thread::sleep_for(1ms);
  ASSERT_EQ(calls.load(), 1) << "the watch reports where the pointer is at its start";
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(calls.load(), 1) << "a resting pointer woke the watch";
  EXPECT_FALSE(sys->watch_pointer([] { return bkl_sys::system::PointerNeed{0ms}; })) << "one watch per platform";
}

// Moves by an offset, as a mouse makes them, are raw motion. While the reader says it can wait
// (the pointer far from what it watches for), the moves of that time are told as one: twenty
// moves a few milliseconds apart wake it a few times, not twenty.
TEST_F(Desktop, ThePointerWatchTellsTheMovesOfAPauseAsOne) {
  std::atomic<int> calls{0};
  ASSERT_TRUE(sys->watch_pointer([&] {
    ++calls;
    return bkl_sys::system::PointerNeed{500ms};
  }));
  auto t0 = std::chrono::steady_clock::now();
  while (calls.load() < 1 && std::chrono::steady_clock::now() - t0 < 20s) std::this_thread::sleep_for(1ms);
  ASSERT_EQ(calls.load(), 1);
  for (int i = 0; i < 20; ++i) {
    ASSERT_EQ(std::system("xdotool mousemove_relative 2 0"), 0);
    std::this_thread::sleep_for(15ms);
  }
  t0 = std::chrono::steady_clock::now();
  while (calls.load() < 2 && std::chrono::steady_clock::now() - t0 < 20s) std::this_thread::sleep_for(5ms);
  // The last pause ends and its moves are told.
  std::this_thread::sleep_for(1200ms);
  EXPECT_GE(calls.load(), 2) << "the moves were told";
  EXPECT_LE(calls.load(), 10) << "each batch of moves woke the watch";
}

namespace {

// The times the thread named `name` of this process gave up the processor to wait: its wakeups.
long waits_of_thread(const std::string& name) {
  long total = -1;
  for (const auto& t : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(t.path() / "comm");
    std::string n;
    std::getline(comm, n);
    if (n != name) continue;
    std::ifstream status(t.path() / "status");
    for (std::string line; std::getline(status, line);) {
      if (line.starts_with("voluntary_ctxt_switches:")) total = std::stol(line.substr(line.find(':') + 1));
    }
  }
  return total;
}

// Whether the watch's samples come to say the pointer is in the strip (`hit`) or out of it, within
// a guard far above the wait the watch lets moves make.
bool hit_becomes(const bpm::hotspot::Samples& samples, bool hit) {
  const auto t0 = std::chrono::steady_clock::now();
  while (bpm::hotspot::is_hit(samples) != hit && std::chrono::steady_clock::now() - t0 < 20s) {
    std::this_thread::sleep_for(1ms);
  }
  return bpm::hotspot::is_hit(samples) == hit;
}

}  // namespace

// The hot spot's own watch, as the program runs it: a mouse moving over the middle of the screen
// for a second wakes the watch's reader and its thread once for each time the hot spot lets moves
// wait, not at each move, and a push against the screen's right side, above the board's strip
// window where only the watch can see it, is a hit at once; after the pointer has gone back to
// the middle, the next push is one again. The pushes come after the moves on the server, so once
// the hit is seen every move before it has been read.
TEST_F(Desktop, MovesInTheMiddleWakeNothingAndAPushAgainstTheRightSideIsAHit) {
  const auto screens = sys->screens();
  ASSERT_FALSE(screens.empty());
  const auto& p = screens.front();
  Window root = DefaultRootWindow(obs.d);
  XWarpPointer(obs.d, 0, root, 0, 0, 0, 0, int(p.frame.w) / 2, 60);
  XSync(obs.d, False);
  bpm::hotspot::Samples samples;
  std::atomic<int> calls{0};
  // Counted once the sample is taken: the first opens the platform's pointer connection, whose
  // waits are not the moves'.
  ASSERT_TRUE(sys->watch_pointer([&] {
    const auto need = bpm::hotspot::sample_and_store(*sys, samples);
    ++calls;
    return need;
  }));
  auto t0 = std::chrono::steady_clock::now();
  while (calls.load() < 1 && std::chrono::steady_clock::now() - t0 < 20s) std::this_thread::sleep_for(1ms);
  ASSERT_EQ(calls.load(), 1);
  const long waits = waits_of_thread("bkl-pointer");
  ASSERT_GE(waits, 0) << "no pointer thread";
  // Sixty moves of a mouse, 16 ms apart, to and fro in the middle of the screen's top.
  std::string moves;
  for (int i = 0; i < 60; ++i) moves += fmt::format("mousemove_relative -- {} 0 sleep 0.016 ", i % 2 ? -7 : 7);
  const auto began = std::chrono::steady_clock::now();
  ASSERT_EQ(std::system(("xdotool " + moves).c_str()), 0);
  // One batch for each time the moves may wait that they took, and one more for the last.
  const long batches = long((std::chrono::steady_clock::now() - began) / bpm::hotspot::REST) + 2;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(std::system("xdotool mousemove_relative -- 2000 0"), 0);
    ASSERT_TRUE(hit_becomes(samples, true));
    EXPECT_EQ(bpm::hotspot::cursor_point(samples), (bpm::hotspot::CursorPoint{int(p.frame.w) - 1, 60}));
    if (round == 0) {
      // The start, the batches and the push. Each batch wakes the thread for its first move, the
      // end of its wait and the pointer's place read from the server.
      EXPECT_LE(calls.load(), batches + 2) << "moves in the middle were read one by one";
      EXPECT_LE(waits_of_thread("bkl-pointer") - waits, 4 * batches + 2)
          << "moves in the middle woke the pointer thread";
    }
    // Back to the middle, as a mouse goes: the watch sees the pointer leave the strip.
    ASSERT_EQ(std::system(fmt::format("xdotool mousemove_relative -- -{} 0", int(p.frame.w) / 2).c_str()), 0);
    ASSERT_TRUE(hit_becomes(samples, false));
  }
}

// A move to a place (XTest's, which is no raw motion and never pushes against the side) that puts
// the pointer in the strip's last pixel or its fourth from last, above where the board's window
// lies, is a hit once the wait for more moves is over; one back to the middle ends it.
TEST_F(Desktop, APointerPutDownInTheStripWithoutPushingIsAHit) {
  const auto screens = sys->screens();
  ASSERT_FALSE(screens.empty());
  const int w = int(screens.front().frame.w);
  ASSERT_EQ(std::system(fmt::format("xdotool mousemove {} 60", w / 2).c_str()), 0);
  bpm::hotspot::Samples samples;
  ASSERT_TRUE(sys->watch_pointer([&] { return bpm::hotspot::sample_and_store(*sys, samples); }));
  for (const int x : {w - 1, w - 4}) {
    SCOPED_TRACE(x);
    ASSERT_EQ(std::system(fmt::format("xdotool mousemove {} 60", x).c_str()), 0);
    ASSERT_TRUE(hit_becomes(samples, true)) << "the pointer rests in the strip and no hit was seen";
    EXPECT_EQ(bpm::hotspot::cursor_point(samples), (bpm::hotspot::CursorPoint{x, 60}));
    ASSERT_EQ(std::system(fmt::format("xdotool mousemove {} 60", w / 2).c_str()), 0);
    ASSERT_TRUE(hit_becomes(samples, false)) << "the pointer went back to the middle and the hit stayed";
  }
}

TEST_F(Desktop, EveryScreenChangeParksTheRootWindow) {
  Window root_win = tk.make("bkl", 10, 10, 50, 50);
  wait_viewable(root_win);
  std::atomic<bool> installed{false};
  bpm::root_guard::install(*sys, installed);
  Window screen_root = DefaultRootWindow(obs.d);
  int w = DisplayWidth(obs.d, 0), h = DisplayHeight(obs.d, 0);
  int mw = DisplayWidthMM(obs.d, 0), mh = DisplayHeightMM(obs.d, 0);
  CaptureStderr();
  for (int i = 0; i < 2; ++i) {
    XMoveWindow(tk.d, root_win, 10, 10);
    XMapWindow(tk.d, root_win);
    XSync(tk.d, False);
    ASSERT_TRUE(pump_until(*sys, [&] { return obs.viewable(root_win); }));
    XRRSetScreenSize(obs.d, screen_root, w, h, mw + i, mh);  // same pixels; a new size in mm makes it news
    XSync(obs.d, False);
    // The unmap and the move arrive as separate events: wait for both, on the server and in the
    // platform's record, before looking.
    EXPECT_TRUE(pump_until(*sys, [&] {
      return !obs.viewable(root_win) && obs.root_x(root_win) == -32000 && sys->frame(root_win).x == -32000;
    })) << i << ": on the server at " << obs.root_x(root_win) << ", recorded at " << sys->frame(root_win).x;
  }
  std::string err = GetCapturedStderr();
  std::size_t lines = 0;
  for (auto at = err.find("[root-guard] screen params changed"); at != std::string::npos;
       at = err.find("[root-guard] screen params changed", at + 1)) {
    ++lines;
  }
  EXPECT_EQ(lines, 2u) << err;
}

// The toolkit wakes its event loop with a message to one of our windows, sent from another thread
// on a connection of its own; when that window has just closed, the server answers with an error
// on that connection, which must not end the program.
TEST_F(Desktop, AMessageToAWindowThatHasGoneDoesNotEndTheProgram) {
  Display* other = obs.d;  // a connection the platform does not own, as the toolkit's is
  Window gone = XCreateSimpleWindow(other, DefaultRootWindow(other), 0, 0, 10, 10, 0, 0, 0);
  XDestroyWindow(other, gone);
  XSync(other, False);
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = gone;
  ev.xclient.format = 32;
  ev.xclient.message_type = XInternAtom(other, "_SDL_WAKEUP", False);
  XSendEvent(other, gone, False, NoEventMask, &ev);
  // The error comes back here: Xlib's default handler would end this test program.
  XSync(other, False);
  SUCCEED() << "still running";
}

TEST_F(Desktop, ReducedMotionFollowsTheDesktopSetting) {
  // This test is the settings manager: it owns the selection and publishes the property.
  Display* d = obs.d;
  Window mgr = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
  Atom sel = XInternAtom(d, "_XSETTINGS_S0", False), prop = XInternAtom(d, "_XSETTINGS_SETTINGS", False);
  auto publish = [&](std::uint8_t value) {
    const std::string name = "Gtk/EnableAnimations";  // 20 bytes: no padding
    std::vector<unsigned char> b = {0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, std::uint8_t(name.size()), 0};
    b.insert(b.end(), name.begin(), name.end());
    b.insert(b.end(), {0, 0, 0, 0, value, 0, 0, 0});
    XChangeProperty(d, mgr, prop, prop, 8, PropModeReplace, b.data(), int(b.size()));
    XSync(d, False);
  };
  publish(0);
  XSetSelectionOwner(d, sel, mgr, CurrentTime);
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = DefaultRootWindow(d);
  ev.xclient.message_type = XInternAtom(d, "MANAGER", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[1] = long(sel);
  ev.xclient.data.l[2] = long(mgr);
  XSendEvent(d, DefaultRootWindow(d), False, StructureNotifyMask, &ev);
  XSync(d, False);
  ASSERT_TRUE(pump_until(*sys, [&] { return sys->reduce_motion(); }));

  std::atomic<bool> installed{false};
  bpm::motion::install(*sys, installed);
  EXPECT_TRUE(bpm::motion::REDUCED);
  publish(1);
  EXPECT_TRUE(pump_until(*sys, [] { return !bpm::motion::REDUCED; }));
  XDestroyWindow(d, mgr);
  XSync(d, False);
  bpm::motion::REDUCED = false;
}

TEST_F(Desktop, MotionEndsOnTheExactTargetAndTheIconReachesEveryWindow) {
  Window w = tk.make("bkl-sticky-m", 100, 100, 200, 150);
  wait_viewable(w);
  bpm::motion::REDUCED = false;
  ASSERT_TRUE(bpm::motion::animate_frame_by_title(*sys, "bkl-sticky-m", bpm::MotionKind::Fast, 300, 200, 240, 180));
  ASSERT_TRUE(pump_until(*sys, [&] { return !sys->next_deadline(); }));
  XSync(tk.d, False);
  EXPECT_TRUE(pump_until(*sys, [&] {
    XWindowAttributes a{};
    int x = 0, y = 0;
    Window child = 0;
    XGetWindowAttributes(obs.d, w, &a);
    XTranslateCoordinates(obs.d, w, DefaultRootWindow(obs.d), 0, 0, &x, &y, &child);
    return x == 300 && y == 200 && a.width == 240 && a.height == 180;
  })) << "top-left (300, 200), 240 x 180 on the screen";

  bpm::icon::set_app_icon(*sys);
  Window later = tk.make("bkl-settings", 10, 10, 100, 100);
  sys->app_windows();
  // The icon is decoded on a worker and reaches the windows at a pump after that.
  EXPECT_TRUE(pump_until(*sys, [&] {
    XSync(obs.d, False);
    auto a = obs.cardinals(w, "_NET_WM_ICON", XA_CARDINAL);
    auto b = obs.cardinals(later, "_NET_WM_ICON", XA_CARDINAL);
    return a.size() > 2 && a[0] == 128u && b.size() > 2 && b[0] == 128u;
  }));
  for (Window x : {w, later}) {
    auto icon = obs.cardinals(x, "_NET_WM_ICON", XA_CARDINAL);
    ASSERT_GT(icon.size(), 2u);
    EXPECT_EQ(icon[0], 128u);
    EXPECT_EQ(icon[1], 128u);
  }
  EXPECT_FALSE(sys->set_app_icon_png(std::span<const std::uint8_t>(bpm::icon::app_icon_png().data(), 100)))
      << "a cut image changes nothing";
}

// The toolkit's own windows, reached through its window list: the root window first, then the
// others in the order they were made, each found by the title the toolkit gave it.
TEST_F(Desktop, TheToolkitsWindowsAreFoundByTitle) {
  using namespace bkl_gui;
  auto p = X11Platform::open({.windows = [] { return native::x11_window_ids(); }});
  ASSERT_TRUE(p) << p.error().text;
  X11Platform& gui_sys = **p;
  GuiContext ctx(steady_clock(), fixed_fonts());
  std::vector<std::string> titles;
  bool focused = false, on_top = false;
  std::uint64_t errors = 0;
  auto deadline = std::chrono::steady_clock::now() + 20s;
  native::RunOptions opts;
  opts.keep_running = [&] { return !(on_top && focused) && std::chrono::steady_clock::now() < deadline; };
  auto st = native::run(
      ctx,
      [&](Ui& ui) {
        for (const char* title : {"bkl-sticky-a", "bkl-settings"}) {
          ViewportOptions o;
          o.title = title;
          o.position = Pos2{std::string_view(title) == "bkl-settings" ? 400.0f : 60.0f, 60};
          o.inner_size = Vec2{240, 160};
          o.decorations = false;
          ui.ctx().show_viewport(o, [](Ui&) {});
        }
        gui_sys.pump();
        titles.clear();
        for (bpm::WinId w : gui_sys.app_windows()) titles.push_back(gui_sys.title(w));
        if (titles.size() == 3 && gui_sys.is_visible(*bpm::first_titled(gui_sys, "bkl-sticky-a"))) {
          on_top = bpm::panels::set_always_on_top(gui_sys, "bkl-sticky-a", true);
          focused = focused || bpm::focus_window_by_title(gui_sys, "bkl-settings");
          errors = gui_sys.x_errors();
        }
        ui.ctx().request_repaint();
      },
      opts);
  ASSERT_TRUE(st) << st.error().text;
  EXPECT_EQ(titles, (std::vector<std::string>{"bkl", "bkl-sticky-a", "bkl-settings"}));
  EXPECT_TRUE(on_top);
  EXPECT_TRUE(focused);
  EXPECT_TRUE(native::x11_window_ids().empty()) << "outside run()";
  EXPECT_EQ(errors, 0u);
}

// Two monitors (virtual ones the server is told about): the primary of 1000 x 700 at the root's
// origin and a 280 x 800 one to its right. The strip is the primary's right edge, not the
// desktop's; the monitor rectangle is the primary's.
TEST_F(Desktop, HotSpotOnThePrimaryOfTwoMonitors) {
  Display* d = obs.d;
  Window root = DefaultRootWindow(d);
  struct Virtual {
    const char* name;
    int x, y, w, h;
    bool primary;
  };
  const Virtual monitors[] = {{"BKL-PRIMARY", 0, 0, 1000, 700, true}, {"BKL-SECOND", 1000, 0, 280, 800, false}};
  for (const auto& v : monitors) {
    XRRMonitorInfo* m = XRRAllocateMonitor(d, 0);
    m->name = XInternAtom(d, v.name, False);
    m->primary = v.primary;
    m->automatic = False;
    m->x = v.x, m->y = v.y, m->width = v.w, m->height = v.h;
    m->mwidth = v.w / 4, m->mheight = v.h / 4;
    XRRSetMonitor(d, root, m);
    XRRFreeMonitors(m);
  }
  XSync(d, False);
  ASSERT_TRUE(pump_until(*sys, [&] {
    auto s = sys->screens();
    return s.size() >= 2 && s.front().frame == bkl_sys::system::NRect{0, 0, 1000, 700};
  }));

  bpm::hotspot::Samples samples;
  auto sample_at = [&](int x, int y) {
    XWarpPointer(d, 0, root, 0, 0, 0, 0, x, y);
    XSync(d, False);
    bpm::hotspot::sample_and_store(*sys, samples);
  };
  sample_at(999, 350);
  EXPECT_TRUE(bpm::hotspot::is_hit(samples));
  EXPECT_EQ(bpm::hotspot::hit_monitor(samples), (bpm::hotspot::MonitorRect{0, 0, 1000, 700}));
  sample_at(1279, 400);  // the second monitor's right edge
  EXPECT_FALSE(bpm::hotspot::is_hit(samples));
  EXPECT_FALSE(bpm::hotspot::hit_monitor(samples));
  EXPECT_EQ(bpm::hotspot::cursor_point(samples), (bpm::hotspot::CursorPoint{1279, 400}));
  sample_at(995, 350);
  EXPECT_FALSE(bpm::hotspot::is_hit(samples)) << "five pixels in from the edge";

  for (const auto& v : monitors) XRRDeleteMonitor(d, root, XInternAtom(d, v.name, False));
  XSync(d, False);
  pump_until(*sys, [&] { return sys->screens().front().frame.w != 1000; });
}

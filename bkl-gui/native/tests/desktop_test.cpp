// Desktop tests: run the three-window program on the rig's X server (scripts/desktop-rig.sh),
// look at the screen and drive it with xdotool. They need DISPLAY and are run by
// scripts/native-tests.sh, not by CTest.
// gtest first: X11's macros (None, Bool) would break its headers.
#include <gtest/gtest.h>
// clang-format off
#include "bkl_test/desktop.hpp"
// clang-format on
#include <stb_image_write.h>

#include <chrono>
#include <cstdio>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>


namespace {

using namespace std::chrono_literals;

// Generous: the CI build runs under sanitizers on two cores with software GL.
constexpr auto START_TIMEOUT = 90s;
constexpr auto EVENT_TIMEOUT = 30s;

using namespace bkl_test::desktop;
// The three-window program unless told otherwise.
struct Demo : Program {
  bool start(const char* program = BKL_GUI_DEMO) { return Program::start(program); }
};

bool has_state(Display* dpy, Window w, const char* state) {
  Atom type;
  int format;
  unsigned long n = 0, after = 0;
  unsigned char* data = nullptr;
  Atom prop = XInternAtom(dpy, "_NET_WM_STATE", False);
  Atom want = XInternAtom(dpy, state, False);
  bool found = false;
  if (XGetWindowProperty(dpy, w, prop, 0, 64, False, XA_ATOM, &type, &format, &n, &after, &data) == Success && data) {
    auto* atoms = reinterpret_cast<Atom*>(data);
    for (unsigned long i = 0; i < n; ++i) found = found || atoms[i] == want;
    XFree(data);
  }
  return found;
}

void save_png(const Screenshot& s, const std::string& name) {
  std::filesystem::create_directories(BKL_SHOT_DIR);
  std::string path = std::string(BKL_SHOT_DIR) + "/" + name;
  stbi_write_png(path.c_str(), s.w, s.h, 3, s.rgb.data(), s.w * 3);
}

// The widget rectangle the program reported: "rect <title> <name> x0 y0 x1 y1".
std::optional<std::array<int, 4>> widget_rect(Demo& d, const std::string& title, const std::string& name) {
  return reported_rect(d, "rect " + title + " " + name + " ", EVENT_TIMEOUT);
}

class ThreeWindows : public ::testing::Test {
 protected:
  static Demo* demo;
  static Display* dpy;

  static void SetUpTestSuite() {
    dpy = XOpenDisplay(nullptr);
    ASSERT_NE(dpy, nullptr) << "no X display: run under scripts/desktop-rig.sh";
    // Start-up may be slow or fail once on a loaded machine: one retry.
    for (int attempt = 0; attempt < 2; ++attempt) {
      demo = new Demo();
      if (demo->start() && demo->wait_for("ready", START_TIMEOUT)) return;
      demo->stop();
      delete demo;
      demo = nullptr;
    }
  }
  static void TearDownTestSuite() {
    if (demo) {
      demo->stop();
      delete demo;
    }
    if (dpy) XCloseDisplay(dpy);
  }
  void SetUp() override { ASSERT_NE(demo, nullptr) << "the three-window program did not start"; }

  Geometry window(const std::string& title) {
    for (int i = 0; i < 100; ++i) {
      if (auto g = geometry(dpy, title); g && g->viewable) return *g;
      std::this_thread::sleep_for(100ms);
    }
    auto g = geometry(dpy, title);
    return g ? *g : Geometry{};
  }
};
Demo* ThreeWindows::demo = nullptr;
Display* ThreeWindows::dpy = nullptr;

TEST_F(ThreeWindows, WindowsShowWithTheirOptionsAndColours) {
  Geometry top = window("bkl-demo-top");
  Geometry round = window("bkl-demo-round");
  ASSERT_TRUE(top.viewable);
  ASSERT_TRUE(round.viewable);
  EXPECT_EQ(top.w, 360);
  EXPECT_EQ(top.h, 180);
  EXPECT_EQ(round.w, 360);
  EXPECT_EQ(round.h, 220);
  EXPECT_TRUE(has_state(dpy, top.win, "_NET_WM_STATE_ABOVE"));
  EXPECT_TRUE(has_state(dpy, top.win, "_NET_WM_STATE_SKIP_TASKBAR"));
  EXPECT_FALSE(has_state(dpy, round.win, "_NET_WM_STATE_ABOVE"));
  auto hidden = geometry(dpy, "bkl-demo-hidden");
  EXPECT_TRUE(!hidden || !hidden->viewable);

  Screenshot s = screenshot_when(dpy, [&](const Screenshot& shot) {
    return near(shot.at(top.x + top.w - 6, top.y + top.h - 6), {0x2B, 0x57, 0x97}, 2) &&
           near(shot.at(round.x + round.w / 2, round.y + round.h - 8), {0xF6, 0xE2, 0x7A}, 2);
  });
  save_png(s, "three_windows.png");
  // Opaque fill of the always-on-top window, in its bottom-right corner (no text there).
  EXPECT_TRUE(near(s.at(top.x + top.w - 6, top.y + top.h - 6), {0x2B, 0x57, 0x97}, 2))
      << to_string(s.at(top.x + top.w - 6, top.y + top.h - 6));
  // The paper of the rounded window, inside its border.
  EXPECT_TRUE(near(s.at(round.x + round.w / 2, round.y + round.h - 8), {0xF6, 0xE2, 0x7A}, 2))
      << to_string(s.at(round.x + round.w / 2, round.y + round.h - 8));
  // Its very corner lies outside the rounding: with a compositor the desktop shows through
  // (xcompmgr paints a grey root), without one the window is opaque and the corner is cleared.
  std::string sel = "_NET_WM_CM_S" + std::to_string(DefaultScreen(dpy));
  bool composited = XGetSelectionOwner(dpy, XInternAtom(dpy, sel.c_str(), False)) != None;
  Rgb corner = s.at(round.x + 1, round.y + 1);
  if (composited) {
    EXPECT_FALSE(near(corner, {0xF6, 0xE2, 0x7A}, 40)) << to_string(corner);
    EXPECT_FALSE(near(corner, {0, 0, 0}, 8)) << to_string(corner);
  } else {
    EXPECT_TRUE(near(corner, {0, 0, 0}, 8)) << to_string(corner);
  }
}

// Unchanged frames are not drawn again, but a window that was covered must be: without a
// compositor X throws away what was hidden.
TEST_F(ThreeWindows, ACoveredWindowShowsItsPixelsAgainWhenUncovered) {
  Geometry top = window("bkl-demo-top");
  Geometry round = window("bkl-demo-round");
  ASSERT_TRUE(top.viewable && round.viewable);
  Screenshot before = screenshot_when(dpy, [&](const Screenshot& shot) {
    return near(shot.at(round.x + round.w / 2, round.y + round.h - 8), {0xF6, 0xE2, 0x7A}, 2);
  });
  auto move_top = [&](int x, int y) {
    return sh("xdotool windowmove --sync " + std::to_string(top.win) + " " + std::to_string(x) + " " +
              std::to_string(y));
  };
  // Where the window manager has put the window, once it has (a move is asked, not done).
  auto top_at = [&](int x, int y) {
    Geometry g = window("bkl-demo-top");
    for (auto until = std::chrono::steady_clock::now() + EVENT_TIMEOUT;
         (g.x != x || g.y != y) && std::chrono::steady_clock::now() < until;) {
      std::this_thread::sleep_for(20ms);
      g = window("bkl-demo-top");
    }
    return g;
  };
  ASSERT_EQ(move_top(round.x, round.y), 0);
  Geometry covering = top_at(round.x, round.y);
  ASSERT_EQ(move_top(top.x, top.y), 0);
  top_at(top.x, top.y);
  auto differ_from_before = [&](const Screenshot& after, int* first_x, int* first_y) {
    int differ = 0;
    for (int y = round.y; y < round.y + round.h; ++y) {
      for (int x = round.x; x < round.x + round.w; ++x) {
        if (near(before.at(x, y), after.at(x, y), 8)) continue;
        if (differ++ == 0 && first_x) *first_x = x, *first_y = y;
      }
    }
    return differ;
  };
  Screenshot after =
      screenshot_when(dpy, [&](const Screenshot& shot) { return differ_from_before(shot, nullptr, nullptr) == 0; });
  save_png(after, "uncovered.png");
  int first_x = -1, first_y = -1;
  int differ = differ_from_before(after, &first_x, &first_y);
  EXPECT_NE(covering.x, top.x) << "the covering window did not move";
  EXPECT_EQ(differ, 0) << "first at " << first_x << "," << first_y << ": " << to_string(before.at(first_x, first_y))
                       << " then " << to_string(after.at(first_x, first_y));
}

TEST_F(ThreeWindows, ClickArrivesInTheClickedWindowOnly) {
  Geometry top = window("bkl-demo-top");
  Geometry round = window("bkl-demo-round");
  auto press = widget_rect(*demo, "bkl-demo-top", "press");
  auto here = widget_rect(*demo, "bkl-demo-round", "here");
  ASSERT_TRUE(press && here);
  int x = top.x + ((*press)[0] + (*press)[2]) / 2, y = top.y + ((*press)[1] + (*press)[3]) / 2;
  ASSERT_EQ(sh("xdotool mousemove --sync " + std::to_string(x) + " " + std::to_string(y) + " click 1"), 0);
  EXPECT_TRUE(demo->wait_for("click bkl-demo-top press", EVENT_TIMEOUT));

  x = round.x + ((*here)[0] + (*here)[2]) / 2;
  y = round.y + ((*here)[1] + (*here)[3]) / 2;
  ASSERT_EQ(sh("xdotool mousemove --sync " + std::to_string(x) + " " + std::to_string(y) + " click 1"), 0);
  EXPECT_TRUE(demo->wait_for("click bkl-demo-round here", EVENT_TIMEOUT));
  // The server delivers in order: once the second click has arrived, a stray copy of the first
  // would have too.
  EXPECT_EQ(demo->count("click bkl-demo-round"), 1);
  EXPECT_EQ(demo->count("click bkl-demo-top"), 1);
}

TEST_F(ThreeWindows, TypedTextArrivesInTheFocusedWindow) {
  Geometry round = window("bkl-demo-round");
  ASSERT_TRUE(round.viewable);
  std::string id = std::to_string(round.win);
  if (sh("xdotool windowactivate --sync " + id + " 2>/dev/null") != 0) sh("xdotool windowfocus --sync " + id);
  EXPECT_TRUE(demo->wait_for("focus bkl-demo-round 1", EVENT_TIMEOUT));
  ASSERT_EQ(sh("xdotool type --delay 120 hello"), 0);
  EXPECT_TRUE(demo->wait_for("typed bkl-demo-round hello", EVENT_TIMEOUT));
  EXPECT_FALSE(demo->saw("typed bkl-demo-top"));
  save_png(screenshot(dpy), "three_windows_typed.png");
}

// A window fading for two seconds asks for a repaint in every frame; the loop paces those
// repaints to the display instead of painting as fast as it can (thousands of paints).
TEST(Pacing, AFadeOfTwoSecondsPaintsAtTheDisplayRate) {
  Demo fade;
  ASSERT_TRUE(fade.start(BKL_GUI_FADE_BENCH));
  auto line = fade.wait_for("fade: ", START_TIMEOUT);
  fade.stop();
  ASSERT_TRUE(line) << "the fade did not finish";
  int paints = 0;
  double secs = 0;
  ASSERT_EQ(std::sscanf(line->c_str(), "fade: %d paints in %lf s", &paints, &secs), 2) << *line;
  EXPECT_GE(secs, 1.9);
  EXPECT_GE(paints, 10) << "the window did not animate";
  EXPECT_LE(paints, int(secs * 60 * 1.1) + 2) << *line;
}

}  // namespace

// Desktop tests of the editor on screen: the demo program draws a fixture note in a real window
// on the rig's X server (scripts/desktop-rig.sh); the tests look at the screen and type with
// xdotool. They need DISPLAY and are run by scripts/native-tests.sh, not by CTest.
// gtest first: X11's macros (None, Bool) would break its headers.
#include <gtest/gtest.h>
// clang-format off
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
// clang-format on
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stb/stb_image_write.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using namespace std::chrono_literals;

// Generous: the CI build runs under sanitizers on two cores with software GL.
constexpr auto START_TIMEOUT = 90s;
constexpr auto EVENT_TIMEOUT = 30s;

// The program under test, with its standard output collected line by line.
struct Demo {
  pid_t pid{-1};
  int out_fd{-1};
  std::thread reader;
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<std::string> lines;

  bool start() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    char* argv[] = {const_cast<char*>(BKL_NTV_DEMO), nullptr};
    int rc = posix_spawn(&pid, BKL_NTV_DEMO, &fa, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&fa);
    close(fds[1]);
    if (rc != 0) {
      close(fds[0]);
      return false;
    }
    out_fd = fds[0];
    reader = std::thread([this] {
      std::string buf;
      char chunk[512];
      ssize_t n;
      while ((n = read(out_fd, chunk, sizeof chunk)) > 0) {
        buf.append(chunk, size_t(n));
        size_t nl;
        while ((nl = buf.find('\n')) != std::string::npos) {
          std::lock_guard lock(mutex);
          lines.push_back(buf.substr(0, nl));
          buf.erase(0, nl + 1);
          cv.notify_all();
        }
      }
    });
    return true;
  }

  void stop() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      int status = 0;
      waitpid(pid, &status, 0);
      pid = -1;
    }
    if (reader.joinable()) reader.join();
    if (out_fd >= 0) close(out_fd);
    out_fd = -1;
  }

  std::optional<std::string> wait_for(const std::string& prefix, std::chrono::seconds timeout) {
    std::unique_lock lock(mutex);
    std::optional<std::string> found;
    cv.wait_for(lock, timeout, [&] {
      for (const auto& l : lines) {
        if (l.rfind(prefix, 0) == 0) {
          found = l;
          return true;
        }
      }
      return false;
    });
    return found;
  }

  bool saw_text(const std::string& part) {
    std::lock_guard lock(mutex);
    for (const auto& l : lines) {
      if (l.find(part) != std::string::npos) return true;
    }
    return false;
  }

  // The last line with this prefix.
  std::optional<std::string> latest(const std::string& prefix) {
    std::lock_guard lock(mutex);
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
      if (it->rfind(prefix, 0) == 0) return *it;
    }
    return std::nullopt;
  }

  bool saw(const std::string& prefix) {
    std::lock_guard lock(mutex);
    for (const auto& l : lines) {
      if (l.rfind(prefix, 0) == 0) return true;
    }
    return false;
  }
};

struct Geometry {
  Window win{0};
  int x{0}, y{0}, w{0}, h{0};
  bool viewable{false};
};

Window find_by_title(Display* dpy, Window w, const std::string& title) {
  char* name = nullptr;
  if (XFetchName(dpy, w, &name) && name) {
    bool match = title == name;
    XFree(name);
    if (match) return w;
  }
  Window root_ret, parent;
  Window* kids = nullptr;
  unsigned n = 0;
  if (!XQueryTree(dpy, w, &root_ret, &parent, &kids, &n)) return 0;
  Window found = 0;
  for (unsigned i = 0; i < n && !found; ++i) found = find_by_title(dpy, kids[i], title);
  if (kids) XFree(kids);
  return found;
}

std::optional<Geometry> geometry(Display* dpy, const std::string& title) {
  Window w = find_by_title(dpy, DefaultRootWindow(dpy), title);
  if (!w) return std::nullopt;
  XWindowAttributes a;
  if (!XGetWindowAttributes(dpy, w, &a)) return std::nullopt;
  Window child;
  Geometry g;
  g.win = w;
  XTranslateCoordinates(dpy, w, DefaultRootWindow(dpy), 0, 0, &g.x, &g.y, &child);
  g.w = a.width;
  g.h = a.height;
  g.viewable = a.map_state == IsViewable;
  return g;
}

struct Rgb {
  int r{0}, g{0}, b{0};
};

struct Screenshot {
  int w{0}, h{0};
  std::vector<unsigned char> rgb;
  Rgb at(int x, int y) const {
    size_t i = (size_t(y) * size_t(w) + size_t(x)) * 3;
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
  }
};

Screenshot screenshot(Display* dpy) {
  XWindowAttributes a;
  XGetWindowAttributes(dpy, DefaultRootWindow(dpy), &a);
  Screenshot s;
  s.w = a.width;
  s.h = a.height;
  XImage* img = XGetImage(dpy, DefaultRootWindow(dpy), 0, 0, unsigned(s.w), unsigned(s.h), AllPlanes, ZPixmap);
  s.rgb.resize(size_t(s.w) * size_t(s.h) * 3);
  for (int y = 0; y < s.h; ++y) {
    for (int x = 0; x < s.w; ++x) {
      unsigned long p = XGetPixel(img, x, y);
      size_t i = (size_t(y) * size_t(s.w) + size_t(x)) * 3;
      s.rgb[i] = (p >> 16) & 0xFF;
      s.rgb[i + 1] = (p >> 8) & 0xFF;
      s.rgb[i + 2] = p & 0xFF;
    }
  }
  XDestroyImage(img);
  return s;
}

void save_png(const Screenshot& s, const std::string& name) {
  std::filesystem::create_directories(BKL_SHOT_DIR);
  std::string path = std::string(BKL_SHOT_DIR) + "/" + name;
  stbi_write_png(path.c_str(), s.w, s.h, 3, s.rgb.data(), s.w * 3);
}

bool near(Rgb a, Rgb b, int tol) {
  return std::abs(a.r - b.r) <= tol && std::abs(a.g - b.g) <= tol && std::abs(a.b - b.b) <= tol;
}

std::string to_string(Rgb c) { return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b); }

// xdotool waits for the server in places (--sync): bound it so a stuck desktop fails the test.
int sh(const std::string& cmd) { return std::system(("timeout 30 " + cmd).c_str()); }

// The widget rectangle the program reported: "rect <title> <name> x0 y0 x1 y1".
std::optional<std::array<int, 4>> widget_rect(Demo& d, const std::string& title, const std::string& name) {
  const std::string prefix = title.empty() ? "rect " + name + " " : "rect " + title + " " + name + " ";
  auto line = d.wait_for(prefix, EVENT_TIMEOUT);
  if (!line) return std::nullopt;
  std::istringstream in(line->substr(prefix.size()));
  std::array<int, 4> r{};
  in >> r[0] >> r[1] >> r[2] >> r[3];
  return r;
}


// Counts the pixels of a window rectangle (window points, one pixel each) that pass a test.
int count_in(const Screenshot& s, const Geometry& g, const std::array<int, 4>& r, const std::function<bool(Rgb)>& ok) {
  int n = 0;
  for (int y = r[1]; y < r[3]; ++y) {
    for (int x = r[0]; x < r[2]; ++x) n += ok(s.at(g.x + x, g.y + y)) ? 1 : 0;
  }
  return n;
}

int area(const std::array<int, 4>& r) { return (r[2] - r[0]) * (r[3] - r[1]); }

const Rgb PAPER{0xFB, 0xF3, 0xD5};
const Rgb INK{0x2B, 0x27, 0x23};

class EditorOnScreen : public ::testing::Test {
 protected:
  static Demo* demo;
  static Display* dpy;

  static void SetUpTestSuite() {
    dpy = XOpenDisplay(nullptr);
    ASSERT_NE(dpy, nullptr) << "no X display: run under scripts/desktop-rig.sh";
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
  void SetUp() override { ASSERT_NE(demo, nullptr) << "the editor demo did not start"; }

  Geometry window() {
    for (int i = 0; i < 100; ++i) {
      if (auto g = geometry(dpy, "bkl-sticky-demo"); g && g->viewable) return *g;
      std::this_thread::sleep_for(100ms);
    }
    auto g = geometry(dpy, "bkl-sticky-demo");
    return g ? *g : Geometry{};
  }
  std::array<int, 4> rect(const std::string& name) {
    auto r = widget_rect(*demo, "", name);
    EXPECT_TRUE(r) << "no rect " << name;
    return r.value_or(std::array<int, 4>{});
  }
};
Demo* EditorOnScreen::demo = nullptr;
Display* EditorOnScreen::dpy = nullptr;

// Coarse checks of the fixture note: each part shows its own colour where the layout put it.
TEST_F(EditorOnScreen, FixtureNoteIsDrawn) {
  Geometry g = window();
  ASSERT_TRUE(g.viewable);
  auto code = rect("code"), strike = rect("strike"), unchecked = rect("unchecked"), checked = rect("checked"),
       rule = rect("rule"), sel = rect("selection");
  std::this_thread::sleep_for(1s);
  Screenshot s = screenshot(dpy);
  save_png(s, "ntv_editor_fixture.png");

  // The inline-code background fills most of the code's rectangle between the glyphs.
  EXPECT_GT(count_in(s, g, code, [](Rgb c) { return near(c, {0xF0, 0xD8, 0xA8}, 4); }), area(code) / 3);
  // Some row of the struck text is ink from end to end.
  int best = 0;
  for (int y = strike[1]; y < strike[3]; ++y) {
    best = std::max(best, count_in(s, g, {strike[0], y, strike[2], y + 1}, [](Rgb c) { return near(c, INK, 40); }));
  }
  EXPECT_GE(best, (strike[2] - strike[0]) * 9 / 10);
  // The unchecked box is an outline in the muted colour around paper; the checked one is filled
  // with the accent.
  EXPECT_GT(count_in(s, g, unchecked, [](Rgb c) { return near(c, {0x8A, 0x80, 0x70}, 30); }), 20);
  const Rgb inside = s.at(g.x + unchecked[0] + 7, g.y + unchecked[3] - 5 - 7);
  EXPECT_TRUE(near(inside, PAPER, 4)) << to_string(inside);
  EXPECT_GT(count_in(s, g, checked, [](Rgb c) { return near(c, {0xC0, 0x39, 0x2B}, 10); }), 100);
  // The rule spans the container in its colour.
  EXPECT_GE(count_in(s, g, {rule[0], rule[1], rule[2], rule[1] + 1}, [](Rgb c) { return near(c, {0x50, 0x50, 0x50}, 12); }),
            (rule[2] - rule[0]) * 9 / 10);
  // The selected line is tinted: paper under a third of the selection colour.
  EXPECT_GT(count_in(s, g, sel, [](Rgb c) { return near(c, {180, 197, 222}, 8); }), area(sel) / 3);
}

// A click places the caret at the end of the last line; typed text arrives in the note.
TEST_F(EditorOnScreen, TypedTextArrivesAndTheCaretShows) {
  Geometry g = window();
  ASSERT_TRUE(g.viewable);
  auto last = rect("last");
  int x = g.x + last[2] + 6, y = g.y + (last[1] + last[3]) / 2;
  ASSERT_EQ(sh("xdotool mousemove --sync " + std::to_string(x) + " " + std::to_string(y)), 0);
  std::this_thread::sleep_for(300ms);
  ASSERT_EQ(sh("xdotool click 1"), 0);
  std::this_thread::sleep_for(500ms);
  ASSERT_EQ(sh("xdotool type --delay 60 hello"), 0);
  EXPECT_TRUE(demo->wait_for("md ", EVENT_TIMEOUT));
  for (int i = 0; i < 50 && !demo->saw_text("last linehello"); ++i) std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(demo->saw_text("last linehello"));

  std::this_thread::sleep_for(500ms);
  auto caret = demo->latest("rect caret ");
  ASSERT_TRUE(caret);
  std::istringstream in(caret->substr(std::string("rect caret ").size()));
  std::array<int, 4> c{};
  in >> c[0] >> c[1] >> c[2] >> c[3];
  Screenshot s = screenshot(dpy);
  save_png(s, "ntv_editor_typed.png");
  // The caret: a column of ink one pixel wide, after the typed text.
  EXPECT_GT(c[0], last[2]);
  EXPECT_GE(count_in(s, g, {c[0], c[1] + 2, c[0] + 1, c[3] - 2}, [](Rgb p) { return near(p, INK, 60); }), c[3] - c[1] - 6);
}

}  // namespace

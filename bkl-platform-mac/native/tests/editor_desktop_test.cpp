// Desktop tests of the editor on screen: the demo program draws a fixture note in a real window
// on the rig's X server (scripts/desktop-rig.sh); the tests look at the screen and type with
// xdotool. They need DISPLAY and are run by scripts/native-tests.sh, not by CTest.
// gtest first: X11's macros (None, Bool) would break its headers.
#include <gtest/gtest.h>
// clang-format off
#include "bkl_test/desktop.hpp"
// clang-format on
#include <stb/stb_image_write.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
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
using Demo = Program;

// The demos inherit it: these tests follow the editor through its developer traces.
[[maybe_unused]] const bool DEBUG_TRACES = ::setenv("BKL_LOG", "debug", 1) == 0;

void save_png(const Screenshot& s, const std::string& name) {
  std::filesystem::create_directories(BKL_SHOT_DIR);
  std::string path = std::string(BKL_SHOT_DIR) + "/" + name;
  stbi_write_png(path.c_str(), s.w, s.h, 3, s.rgb.data(), s.w * 3);
}

// The widget rectangle the program reported: "rect <title> <name> x0 y0 x1 y1".
std::optional<std::array<int, 4>> widget_rect(Demo& d, const std::string& title, const std::string& name) {
  const std::string prefix = title.empty() ? "rect " + name + " " : "rect " + title + " " + name + " ";
  return reported_rect(d, prefix, EVENT_TIMEOUT);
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
      if (demo->start(BKL_NTV_DEMO) && demo->wait_for("ready", START_TIMEOUT)) return;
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
  // The first frames reach the screen in the compositor's time: the filled box says they have.
  Screenshot s = screenshot_when(dpy, [&](const Screenshot& shot) {
    return count_in(shot, g, checked, [](Rgb c) { return near(c, {0xC0, 0x39, 0x2B}, 10); }) > 100 &&
           count_in(shot, g, sel, [](Rgb c) { return near(c, {180, 197, 222}, 8); }) > area(sel) / 3;
  });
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
  ASSERT_EQ(sh("xdotool mousemove --sync " + std::to_string(x) + " " + std::to_string(y) + " click 1"), 0);
  // The fixture starts with a line selected: a caret is reported once the click has placed it.
  ASSERT_TRUE(demo->wait_for("rect caret ", EVENT_TIMEOUT)) << "the click placed no caret";
  ASSERT_EQ(sh("xdotool type --delay 60 hello"), 0);
  EXPECT_TRUE(demo->wait_for("md ", EVENT_TIMEOUT));
  for (auto until = std::chrono::steady_clock::now() + EVENT_TIMEOUT;
       !demo->saw_text("last linehello") && std::chrono::steady_clock::now() < until;) {
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_TRUE(demo->saw_text("last linehello"));

  // The caret where the program last said it is, once a frame shows it there (it blinks).
  std::array<int, 4> c{};
  auto caret_at = [&]() {
    auto caret = demo->latest("rect caret ");
    if (!caret) return false;
    std::istringstream in(caret->substr(std::string("rect caret ").size()));
    in >> c[0] >> c[1] >> c[2] >> c[3];
    return true;
  };
  auto caret_drawn = [&](const Screenshot& shot) {
    return caret_at() && c[0] > last[2] &&
           count_in(shot, g, {c[0], c[1] + 2, c[0] + 1, c[3] - 2}, [](Rgb p) { return near(p, INK, 60); }) >=
               c[3] - c[1] - 6;
  };
  Screenshot s = screenshot_when(dpy, caret_drawn);
  ASSERT_TRUE(caret_at());
  save_png(s, "ntv_editor_typed.png");
  // The caret: a column of ink one pixel wide, after the typed text.
  EXPECT_GT(c[0], last[2]);
  EXPECT_GE(count_in(s, g, {c[0], c[1] + 2, c[0] + 1, c[3] - 2}, [](Rgb p) { return near(p, INK, 60); }), c[3] - c[1] - 6);
}

}  // namespace

namespace {

std::string read_text(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A vault folder of its own under the system's temporary folder, removed afterwards.
struct TempVault {
  std::filesystem::path path;
  TempVault() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "bkl-ntv-e2e-XXXXXX").string();
    if (mkdtemp(tmpl.data()) != nullptr) path = tmpl;
  }
  ~TempVault() {
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove_all(path, ec);
  }
};

// The real editor session on a note of a temporary vault, driven by the smoke test and the key
// probe through the normal event paths: the probes' lines come out, and once the typing pause
// has passed the note's file holds the sentinel the probes typed (undone and redone on the way).
TEST(EditorProbesOnScreen, SmokeAndKeyProbeEditAVaultNote) {
  TempVault vault;
  ASSERT_FALSE(vault.path.empty());
  const auto note = vault.path / "Probe.md";
  {
    std::ofstream out(note, std::ios::binary);
    out << "---\nid: probe1\n---\nProbe\nfirst line\n";
  }
  Demo demo;
  ASSERT_TRUE(demo.start(BKL_NTV_DEMO, {vault.path.string()},
                         {"BKL_NTV_SMOKE=probe1", "BKL_NTV_ENTER_AFTER_MS=300", "BKL_NTV_KEYPROBE=500",
                          "BKL_NTV_SENTINEL=E2ESENTINEL"},
                         true));
  const bool ready = demo.wait_for("ready", START_TIMEOUT).has_value();
  std::string file;
  if (ready) {
    for (const char* line : {"[ntv] smoke enter probe1", "[ntv] edit enter probe1", "[ntv] smoke inject probe1 len ",
                             "[ntv] keyprobe arm (delay 500ms) id=probe1", "[ntv] keyprobe send cmd-a (ev=true)",
                             "[ntv] sel cmd-a probe1 loc=0 len=", "[ntv] keyprobe cmd-c sent, judge via pbpaste",
                             "[ntv] key probe1 undo-path redo=false kc=6", "[ntv] keyprobe cmd-z sent, judge via flush diff",
                             "[ntv] keyprobe before-redo canRedo=true", "[ntv] key probe1 undo-path redo=true kc=6",
                             "[ntv] keyprobe shift-cmd-z sent, judge via flush diff"}) {
      EXPECT_TRUE(demo.wait_for(line, EVENT_TIMEOUT)) << line;
    }
    for (int i = 0; i < 300 && file.find("E2ESENTINEL") == std::string::npos; ++i) {
      std::this_thread::sleep_for(100ms);
      file = read_text(note);
    }
    if (Display* dpy = XOpenDisplay(nullptr)) {
      save_png(screenshot(dpy), "ntv_probe_vault.png");
      XCloseDisplay(dpy);
    }
  }
  demo.stop();
  ASSERT_TRUE(ready) << "the editor demo did not start on the vault";
  EXPECT_NE(file.find("E2ESENTINEL"), std::string::npos) << file;
  EXPECT_EQ(file.rfind("---\nid: probe1\n", 0), 0u) << file;
}

}  // namespace

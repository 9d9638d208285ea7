// Two monitors side by side on one screen, arranged after the window manager started, as docking
// a laptop or a session's display script does (the rig started with BKL_RIG_SCREEN=2560x800):
// the board lives on the primary's right edge wherever the primary lies, and a sticker opens where
// it was laid out. Elsewhere the scenario is skipped.
#include <fstream>

#include "bkl_core/layout.hpp"
#include "key_holder.hpp"
#include "scenario.hpp"

namespace {

using namespace bkl_scenario;
using TwoMonitors = BaseFolder;

// The monitors the X server is told about: each 1280 x 800, one over the screen's only output,
// the other a virtual one; the one named with a leading "*" is the primary. As a display script
// replacing monitors one by one does, with a monitor over the whole screen held meanwhile: no
// place of the screen is ever off every monitor, so no sticker is brought back on the way.
void arrange(const std::string& left, const std::string& right) {
  auto xrandr = [](const std::string& args) { return std::system(("xrandr " + args + " >/dev/null 2>&1").c_str()); };
  ASSERT_EQ(xrandr("--setmonitor BKL-WHOLE 2560/677x800/212+0+0 none"), 0);
  for (const char* name : {"BKL-LEFT", "BKL-RIGHT"}) xrandr(fmt::format("--delmonitor {}", name));
  ASSERT_EQ(xrandr(fmt::format("--setmonitor '{}' 1280/339x800/212+0+0 screen", left)), 0);
  ASSERT_EQ(xrandr(fmt::format("--setmonitor '{}' 1280/339x800/212+1280+0 none", right)), 0);
  ASSERT_EQ(xrandr("--delmonitor BKL-WHOLE"), 0);
}

std::string geometry(const std::optional<Win>& w) {
  return w ? fmt::format("{},{} {}x{}", w->x, w->y, w->w, w->h) : "none";
}

// The folded strip, the board brought in by the pointer put down at the primary's right edge (open,
// it stands 10 pixels in from that edge) and kept open while the pointer rests there, then folded
// again once the pointer leaves for the middle of the other monitor. The waits ask the X server
// where the board is.
void board_at_edge(Brisklet& p, const fs::path& shots, int edge, int away_x) {
  std::optional<Win> b;
  ASSERT_TRUE(eventually([&] { return (b = x_geometry("bkl-edgeboard")) && b->w == 4 && b->x == edge - 4; }, 10s))
      << "the folded strip lies at " << geometry(b) << ", not at the primary's right edge " << edge;
  const auto folded = shot(p, "-", shots / "folded.png");
  ASSERT_TRUE(folded);
  const int mid = b->y + b->h / 2;
  ASSERT_EQ(xdo(fmt::format("mousemove --sync {} {}", edge - 1, mid)), 0);
  // The board slides in to its place: its end, once reached, is where it opened.
  ASSERT_TRUE(eventually([&] { return (b = x_geometry("bkl-edgeboard")) && b->w == 340 && b->x == edge - 350; }, 10s))
      << "the board opened at " << geometry(b) << ", not at the primary's right edge " << edge;
  ASSERT_TRUE(p.settled("bkl-edgeboard"));
  // On the screen too: what lay at the primary's right edge while the board was folded is covered.
  const auto open = shot(p, "-", shots / "open.png");
  ASSERT_TRUE(open);
  EXPECT_NE(open->at(edge - 170, mid), folded->at(edge - 170, mid)) << "no board drawn at the primary's right edge";
  EXPECT_TRUE((b = x_geometry("bkl-edgeboard")) && b->w == 340) << "the board folded under the resting pointer";
  ASSERT_EQ(xdo(fmt::format("mousemove --sync {} 400", away_x)), 0);
  EXPECT_TRUE(eventually([&] { return (b = x_geometry("bkl-edgeboard")) && b->w == 4 && b->x == edge - 4; }, 10s))
      << geometry(b);
}

// The primary on the right at +1280: the board at the screen's right edge, the sticker laid out
// on the right monitor at x=1400 shown there. Then the primary moved to the left, as a user
// choosing another primary does while the program runs: the board follows to the left monitor's
// right edge, the sticker stays.
TEST_F(TwoMonitors, TheBoardLivesOnThePrimarysRightEdgeAndStickersWhereTheyWereLaidOut) {
  int sw = 0, sh = 0;
  std::sscanf(xdo_out("getdisplaygeometry").c_str(), "%d %d", &sw, &sh);
  if (sw != 2560) GTEST_SKIP() << "needs a screen of two monitors' width (BKL_RIG_SCREEN=2560x800)";
  arrange("BKL-LEFT", "*BKL-RIGHT");
  if (HasFatalFailure()) return;
  struct Restore {
    ~Restore() {
      for (const char* name : {"BKL-WHOLE", "BKL-LEFT", "BKL-RIGHT"}) {
        std::system(fmt::format("xrandr --delmonitor {} >/dev/null 2>&1", name).c_str());
      }
    }
  } restore;

  KeyHolder other(base / "other-keys");
  ASSERT_TRUE(other.start()) << KeyHolder::focused_title();
  Brisklet p(base);
  fs::create_directories(p.vault / ".brisklet");
  std::ofstream(p.vault / "trip.md") << "---\nid: trip01\npinned: false\n---\nTrip\npack the charger\n";
  std::ofstream(p.vault / ".brisklet" /
                ("desktop-" + bkl_core::layout::fnv1a_hex("e2e-host/tester") + ".layout.json"))
      << R"([{"id":"trip01","x":1400,"y":200,"w":300,"h":180,"docked":null,"color":null,"z":0}])";
  xdo("mousemove 600 400");
  p.start({"COMPUTERNAME=e2e-host", "USERNAME=tester"});
  ASSERT_TRUE(p.connect()) << read(p.err);

  std::optional<Win> s;
  ASSERT_TRUE(eventually([&] { return (s = x_geometry("bkl-sticky-trip01")).has_value(); }, 30s));
  ASSERT_TRUE(p.settled("bkl-sticky-trip01"));
  s = x_geometry("bkl-sticky-trip01");
  EXPECT_TRUE(s && s->x == 1400 && s->y == 200) << "the sticker laid out at 1400,200 is shown at " << geometry(s);
  fs::create_directories(base / "primary-right");
  fs::create_directories(base / "primary-left");
  {
    SCOPED_TRACE("primary on the right");
    board_at_edge(p, base / "primary-right", 2560, 600);
  }

  arrange("*BKL-LEFT", "BKL-RIGHT");
  if (HasFatalFailure()) return;
  {
    SCOPED_TRACE("primary on the left");
    board_at_edge(p, base / "primary-left", 1280, 1900);
  }
  s = x_geometry("bkl-sticky-trip01");
  EXPECT_TRUE(s && s->x == 1400 && s->y == 200) << "the sticker moved to " << geometry(s);
  EXPECT_TRUE(other.keys().empty()) << joined(other.keys());
  p.quit();
}

}  // namespace

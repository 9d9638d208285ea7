// The screen-edge hot spot: the strip test and the published samples.
#include "bkl_platform_mac/hotspot.hpp"

#include "support.hpp"

namespace hotspot = bkl_platform_mac::hotspot;
using hotspot::CursorPoint;
using hotspot::MonitorRect;
using namespace winsvc_test;

namespace {

// A secondary screen to the right of the primary.
const ScreenGeom SECONDARY{{1000, 0, 600, 900}, {1000, 0, 600, 900}, 1};

}  // namespace

TEST(HotSpot, StripTable) {
  std::vector<ScreenGeom> screens{PRIMARY, SECONDARY};
  struct Case {
    double x, y;
    bool hit;
    const char* why;
  };
  for (Case c : {Case{996, 400, true, "right edge - 4"}, Case{995.5, 400, false, "right edge - 4.5"},
                 Case{999.9, 400, true, "inside the strip"}, Case{1000, 400, true, "shared edge belongs to the primary"},
                 Case{998, 790, false, "on the menu bar"}, Case{998, 775, true, "bottom of the menu bar"},
                 Case{998, 0, true, "bottom of the visible frame"}, Case{1599, 400, false, "secondary's right edge"},
                 Case{1200, 400, false, "secondary"}, Case{998, -1, false, "below every screen"}}) {
    EXPECT_EQ(hotspot::hit_primary_edge(screens, c.x, c.y), c.hit) << c.why;
  }
  EXPECT_FALSE(hotspot::hit_primary_edge({SECONDARY, PRIMARY}, 996, 400)) << "only the first screen is primary";
}

// A pointer far from the strip is read only as often as a quick flick could bring it there, so
// moving over the rest of the screen wakes the watch seldom; near the strip every move is read.
TEST(HotSpot, TheTimeToReachTheStripGrowsWithTheDistanceUpToATenthOfASecond) {
  std::vector<ScreenGeom> screens{PRIMARY, SECONDARY};
  struct Case {
    double x, y;
    int ms;
    const char* why;
  };
  for (Case c : {Case{998, 400, 0, "in the strip"}, Case{910, 400, 0, "86 points away: every move is read"},
                 Case{696, 400, 50, "300 points to the left"}, Case{1300, 400, 50, "300 points into the secondary"},
                 Case{100, 400, 100, "across the screen: a tenth of a second at most"},
                 Case{-50, -50, 0, "on no screen"}}) {
    EXPECT_EQ(hotspot::time_to_reach(screens, c.x, c.y).count(), c.ms) << c.why;
  }
}

// Away from the strip a push against the primary screen's right side is news at once (the system
// may watch for it instead of every move), over the height of the visible frame, where the strip
// runs, and the other moves may wait REST; near the strip, or with the pointer on no screen,
// every move is.
TEST(HotSpot, AwayFromTheStripAPushAgainstThePrimarysRightSideIsNewsAtOnce) {
  using namespace std::chrono_literals;
  using bkl_sys::system::NEdge;
  std::vector<ScreenGeom> screens{PRIMARY, SECONDARY};
  const NEdge side{1000, PRIMARY.visible.y, PRIMARY.visible.y + PRIMARY.visible.h};
  struct Case {
    double x, y;
    std::optional<NEdge> edge;
    const char* why;
  };
  for (Case c : {Case{998, 400, std::nullopt, "in the strip"}, Case{910, 400, std::nullopt, "86 points away"},
                 Case{696, 400, side, "300 points to the left"}, Case{1300, 400, side, "on the secondary"},
                 Case{-50, -50, std::nullopt, "on no screen"}}) {
    const auto need = hotspot::need_at(screens, c.x, c.y);
    EXPECT_EQ(need.push_edge, c.edge) << c.why;
    EXPECT_EQ(need.rest, c.edge ? hotspot::REST : 0ms) << c.why;
    EXPECT_EQ(need.quiet, hotspot::time_to_reach(screens, c.x, c.y)) << c.why;
  }
  EXPECT_EQ(hotspot::need_at({}, 500, 400), bkl_sys::system::PointerNeed{}) << "no screens";
  FakePlatform sys;
  hotspot::Samples s;
  sys.set_screens(screens);
  sys.set_mouse({696, 400});
  EXPECT_EQ(hotspot::sample_and_store(sys, s), (bkl_sys::system::PointerNeed{50ms, side, hotspot::REST}))
      << "a sample answers for the pointer it read";
}

TEST(HotSpot, SamplesPublishCursorHitAndMonitor) {
  FakePlatform sys;
  hotspot::Samples s;
  EXPECT_FALSE(hotspot::is_hit(s));
  EXPECT_FALSE(hotspot::cursor_point(s));
  EXPECT_FALSE(hotspot::hit_monitor(s));

  sys.set_screens({PRIMARY, SECONDARY});
  sys.set_mouse({1599.7, 400.6});
  hotspot::sample_and_store(sys, s);
  EXPECT_FALSE(hotspot::is_hit(s));
  EXPECT_FALSE(hotspot::hit_monitor(s)) << "no hit, no monitor";
  EXPECT_EQ(hotspot::cursor_point(s), (CursorPoint{1599, 399})) << "truncated toward zero, y from the top";

  sys.set_mouse({998, 400});
  hotspot::sample_and_store(sys, s);
  EXPECT_TRUE(hotspot::is_hit(s));
  EXPECT_EQ(hotspot::hit_monitor(s), (MonitorRect{0, 0, 1000, 800}));

  // The pointer off every screen keeps the last values, the hit included.
  sys.set_mouse({-50, -50});
  hotspot::sample_and_store(sys, s);
  EXPECT_TRUE(hotspot::is_hit(s));
  EXPECT_EQ(hotspot::cursor_point(s), (CursorPoint{998, 400}));
}

TEST(HotSpot, MonitorInPixelsOnAScaleTwoScreen) {
  FakePlatform sys;
  hotspot::Samples s;
  ScreenGeom retina{{0, 0, 1512, 982}, {0, 0, 1512, 950}, 2};
  ScreenGeom above{{0, 982, 800, 600}, {0, 982, 800, 600}, 1};
  sys.set_screens({retina, above});
  sys.set_mouse({1510, 500});
  hotspot::sample_and_store(sys, s);
  EXPECT_EQ(hotspot::hit_monitor(s), (MonitorRect{0, 0, 3024, 1964}));

  // A screen above the primary has a negative top-left y, scaled by its own factor.
  sys.set_mouse({10, 1000});
  hotspot::sample_and_store(sys, s);
  EXPECT_FALSE(hotspot::hit_monitor(s));
  EXPECT_EQ(s.monitor_y.load(), -600);
  EXPECT_EQ(hotspot::cursor_point(s), (CursorPoint{10, -18}));
}

TEST(HotSpot, SpawnSamplesOnEachReportedMoveAndTellsEachCrossingOfTheStrip) {
  FakePlatform sys;
  sys.set_screens({PRIMARY, SECONDARY});
  sys.set_mouse({500, 400});
  int crossings = 0;
  hotspot::spawn(sys, [&] { ++crossings; });
  EXPECT_EQ(hotspot::cursor_point(), (CursorPoint{500, 400})) << "sampled once at the start";
  struct Move {
    double x, y;
    int crossings;
    bool hit;
  };
  for (Move m : {Move{600, 400, 0, false}, Move{998, 400, 1, true}, Move{999, 300, 1, true},
                 Move{900, 300, 2, false}, Move{1200, 400, 2, false}, Move{997, 100, 3, true}}) {
    sys.set_mouse({m.x, m.y});
    EXPECT_EQ(crossings, m.crossings) << m.x << "," << m.y;
    EXPECT_EQ(hotspot::is_hit(), m.hit) << m.x << "," << m.y;
  }
  sys.set_mouse({500, 400});
}

// The frame reads the pointer too, and opens the board for a pointer it finds on the strip. When
// the watch had not heard of that move yet (it waits out a rest away from the strip) and the
// pointer leaves again first, the leaving is still a crossing: the board was told of the arrival.
TEST(HotSpot, APointerTheFrameSawOnTheStripIsToldLeavingItThoughTheWatchNeverSawItThere) {
  FakePlatform sys;
  sys.set_screens({PRIMARY, SECONDARY});
  sys.set_mouse({500, 400});
  int crossings = 0;
  hotspot::spawn(sys, [&] { ++crossings; });
  sys.put_mouse({998, 400});
  hotspot::sample_and_store(sys);
  ASSERT_TRUE(hotspot::is_hit()) << "the frame sees the pointer on the strip";
  sys.set_mouse({500, 400});
  EXPECT_EQ(crossings, 1) << "the pointer left the strip the board opened for, and nobody was told";
  EXPECT_FALSE(hotspot::is_hit());
  // And back on the strip, heard this time: told as well.
  sys.set_mouse({998, 400});
  EXPECT_EQ(crossings, 2);
  sys.set_mouse({500, 400});
  EXPECT_EQ(crossings, 3);
}

#include "bkl_core_x11/window_place.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace bkl_core_x11 {
namespace {

using Kind = PlaceEvent::Kind;

PlaceEvent real(int x, int y) { return {.kind = Kind::Configure, .synthetic = false, .at = {x, y}}; }
PlaceEvent told(int x, int y) { return {.kind = Kind::Configure, .synthetic = true, .at = {x, y}}; }
PlaceEvent into_frame() { return {.kind = Kind::Reparent, .to_root = false}; }
PlaceEvent to_root() { return {.kind = Kind::Reparent, .to_root = true}; }

// Event sequences as a window manager sends them; the place known after each sequence, and
// whether X told it since the window went into its frame.
TEST(WindowPlace, OnlyCoordinatesOfTheScreenAreTaken) {
  struct Case {
    const char* what;
    std::optional<ScreenPoint> asked;
    std::vector<PlaceEvent> events;
    std::optional<ScreenPoint> want;
    bool sure;  // told by X since the window went into its frame
  };
  const Case cases[] = {
      // Sent while the window hung on the root and read once it is in its frame: SDL counted
      // the frame's place twice here (1520,840).
      {"a real event sent before the frame", ScreenPoint{760, 420},
       {real(760, 420), into_frame(), told(760, 420)}, ScreenPoint{760, 420}, true},
      {"a real event from inside the frame", ScreenPoint{760, 420}, {into_frame(), real(0, 0)}, ScreenPoint{760, 420}, false},
      {"the window manager keeps part of the window on the screen", ScreenPoint{1500, 900},
       {into_frame(), told(1242, 784)}, ScreenPoint{1242, 784}, true},
      {"no window manager", std::nullopt, {real(40, 50), real(60, 70)}, ScreenPoint{60, 70}, true},
      {"hidden, the window is back on the root", ScreenPoint{10, 10},
       {into_frame(), told(10, 10), to_root(), real(300, 200)}, ScreenPoint{300, 200}, true},
      {"nothing said yet", std::nullopt, {into_frame(), real(0, 0)}, std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WindowPlace place{.at = c.asked};
    for (const PlaceEvent& e : c.events) follow(place, e);
    EXPECT_EQ(place.at, c.want);
    EXPECT_EQ(place.sure, c.sure);
  }
}

TEST(WindowPlace, TellsWhetherThePlaceChanged) {
  WindowPlace place{.at = ScreenPoint{5, 5}};
  EXPECT_FALSE(follow(place, into_frame()));
  EXPECT_FALSE(follow(place, told(5, 5)));
  EXPECT_TRUE(follow(place, told(6, 5)));
  EXPECT_FALSE(follow(place, real(0, 0)));
}

}  // namespace
}  // namespace bkl_core_x11

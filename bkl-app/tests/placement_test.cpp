// Where stickers go: the cascade slot of a new sticker inside the usable area of the pointer's
// screen, and stickers brought back onto a screen when their title row lies on none.
#include <gtest/gtest.h>

#include <limits>

#include "bkl_app/stickers/placement.hpp"

namespace bkl_app::placement {
namespace {

using bkl_gui::Pos2;
using bkl_gui::Rect;
using bkl_gui::Vec2;
using bkl_sys::system::ScreenGeom;
using bkl_ui::sticker_window::StickerFrame;

const Vec2 NEW{380, 320};

StickerFrame at(float x, float y, Vec2 size = NEW) { return StickerFrame{.id = "s", .pos = {x, y}, .size = size}; }

TEST(Placement, UsableAreasAreCountedFromThePrimaryScreensTop) {
  // A 1280 x 800 primary with a 30-point panel at its top, and a 1920 x 1080 screen to its right
  // whose bottom lines up with the primary's.
  const std::vector<ScreenGeom> screens{{{0, 0, 1280, 800}, {0, 0, 1280, 770}, 1},
                                        {{1280, 0, 1920, 1080}, {1280, 0, 1920, 1080}, 1}};
  const auto areas = usable_areas(screens);
  ASSERT_EQ(areas.size(), 2u);
  EXPECT_EQ(areas[0].min, (Pos2{0, 30}));
  EXPECT_EQ(areas[0].max, (Pos2{1280, 800}));
  EXPECT_EQ(areas[1].min, (Pos2{1280, -280}));
  EXPECT_EQ(area_at(areas, Pos2{1500, 100})->min.x, 1280);
  EXPECT_EQ(area_at(areas, Pos2{5000, 100})->min.x, 0);  // off every screen: the primary
  EXPECT_FALSE(area_at({}, Pos2{1, 1}));
}

TEST(Placement, ANewStickerSkipsSlotsWhereAnOpenStickerLiesNearOrCoversIt) {
  const Rect screen = Rect::from_min_max({0, 0}, {1280, 800});
  const Rect panelled = Rect::from_min_max({0, 30}, {1280, 800});
  const Rect right = Rect::from_min_max({1280, 0}, {3200, 1080});
  struct Case {
    const char* what;
    std::vector<StickerFrame> open;
    std::optional<Rect> area;
    Pos2 want;
  };
  const std::vector<Case> cases{
      {"empty screen: the first slot", {}, screen, {60, 60}},
      {"the first slot taken exactly", {at(60, 60)}, screen, {86, 86}},
      {"a large sticker covers the first three slots", {at(50, 50, {500, 400})}, screen, {138, 138}},
      {"a sticker beside the slot does not cover it", {at(700, 60)}, screen, {60, 60}},
      {"a panel at the top moves the slots down", {}, panelled, {60, 90}},
      {"the pointer's screen on the right", {at(60, 60)}, right, {1340, 60}},
      {"without an area a covering sticker does not count", {at(20, 20, {500, 400})}, std::nullopt, {60, 60}},
      // Windows settle a few points off the slot they were put at.
      {"a sticker settled a few points off its slot", {at(60, 60), at(86, 94)}, screen, {112, 112}},
      {"two settled off theirs", {at(60, 60), at(86, 94), at(112, 115)}, screen, {138, 138}},
      {"one off by more than 16 points leaves the slot free", {at(60, 60), at(86, 103)}, screen, {86, 86}},
      {"settled off without an area", {at(63, 65)}, std::nullopt, {86, 86}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cascade_pos(c.open, NEW, c.area), c.want) << c.what;
  }
  // Slots where the sticker would leave a small screen are skipped; when none is free the first
  // slot is taken.
  const Rect small = Rect::from_min_max({0, 0}, {480, 400});
  EXPECT_EQ(cascade_pos({at(60, 60)}, NEW, small), (Pos2{60, 80}));  // the next slot that fits
  const Rect tiny = Rect::from_min_max({0, 0}, {440, 380});
  EXPECT_EQ(cascade_pos({}, NEW, tiny), (Pos2{60, 60}));
  EXPECT_EQ(cascade_pos({at(60, 60)}, NEW, tiny), (Pos2{60, 60}));
}

// A new sticker opens in a normal window, under every sticker kept above other windows (pinned,
// or the fresh welcome note): no part of it may lie under one.
TEST(Placement, ANewStickerNeverOpensUnderAStickerKeptAbove) {
  const Rect screen = Rect::from_min_max({0, 0}, {1280, 800});
  const Rect pinned = Rect::from_min_size({60, 60}, NEW);
  const Rect tall = Rect::from_min_size({60, 60}, {380, 450});
  struct Case {
    const char* what;
    std::vector<StickerFrame> open;
    std::vector<Rect> above;
    Rect area;
    Pos2 want;
  };
  const std::vector<Case> cases{
      {"kept above clear of the first slot: the first slot", {at(700, 60)}, {Rect::from_min_size({700, 60}, NEW)},
       screen, {60, 60}},
      {"pinned on the first slot: the cascade's last slot lies below it", {at(60, 60)}, {pinned}, screen, {242, 382}},
      {"a taller one on the first slot: beside it, to its right", {at(60, 60, tall.size())}, {tall}, screen,
       {452, 60}},
      {"the next one cascades from there", {at(60, 60, tall.size()), at(452, 60)}, {tall}, screen, {478, 86}},
      {"one that would cover part of a slot holds it, not only one covering it whole", {},
       {Rect::from_min_size({300, 100}, {200, 200})}, screen, {242, 302}},
      {"no room right of it: below it", {at(60, 60, {1220, 360})}, {Rect::from_min_size({60, 60}, {1220, 360})},
       screen, {60, 432}},
      // Nowhere to open in sight: where the least of it is hidden.
      {"a small screen mostly under one: the slot it hides least",
       {},
       {Rect::from_min_size({0, 0}, {480, 300})},
       Rect::from_min_max({0, 0}, {480, 400}),
       {60, 80}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cascade_pos(c.open, NEW, c.area, c.above), c.want) << c.what;
  }
}

TEST(Placement, StickersOffEveryScreenComeBackAndReachableOnesKeepTheirPlace) {
  const std::vector<Rect> one{Rect::from_min_max({0, 0}, {1280, 800})};
  const std::vector<Rect> two{Rect::from_min_max({0, 0}, {1280, 800}), Rect::from_min_max({1280, 0}, {3200, 1080})};
  struct Case {
    const char* what;
    Rect frame;
    std::vector<Rect> areas;
    Pos2 want;
  };
  const std::vector<Case> cases{
      {"on screen: kept exactly", Rect::from_min_size({123.5f, 77.25f}, NEW), one, {123.5f, 77.25f}},
      {"hanging off the right with its title row grabbable: kept", Rect::from_min_size({1200, 100}, NEW), one,
       {1200, 100}},
      {"hanging off the bottom with the title row on screen: kept", Rect::from_min_size({100, 700}, NEW), one,
       {100, 700}},
      {"saved at 2900,1900 on one 1280 x 800 screen", Rect::from_min_size({2900, 1900}, NEW), one, {900, 480}},
      {"the same place with the second screen attached", Rect::from_min_size({2900, 1900}, NEW), two, {2820, 760}},
      {"title row above the screen", Rect::from_min_size({300, -20}, NEW), one, {300, 0}},
      {"only 20 points of the title row across", Rect::from_min_size({1260, 100}, NEW), one, {900, 100}},
      {"on the right screen: kept", Rect::from_min_size({2000, 500}, NEW), two, {2000, 500}},
      {"larger than the screen: its corner at the screen's", Rect::from_min_size({-900, -900}, {1500, 900}), one,
       {0, 0}},
      {"no screens known: kept", Rect::from_min_size({5000, 5000}, NEW), {}, {5000, 5000}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(brought_back(c.frame.min, c.frame.size(), c.areas), c.want) << c.what;
  }
}

// Stickers brought back to the same edge open clear of each other: each steps into the screen, a
// cascade step at a time, until it lies on no other sticker; where the screen has no such place,
// until no other sticker's corner is at its own, so that every title row shows.
TEST(Placement, StickersBroughtBackToOneEdgeOpenApart) {
  const Rect screen = Rect::from_min_max({0, 0}, {1280, 800});
  const Rect low = Rect::from_min_max({0, 0}, {1280, 320});
  auto at = [](float x, float y) { return Rect::from_min_size({x, y}, NEW); };
  struct Case {
    const char* what;
    Pos2 pos;
    Rect area;
    std::vector<Rect> others;
    Pos2 want;
  };
  const std::vector<Case> cases{
      {"nobody there: kept", {900, 480}, screen, {at(60, 60)}, {900, 480}},
      {"one in the bottom right corner: up and left past it", {900, 480}, screen, {at(900, 480)}, {562, 142}},
      {"two there already", {900, 480}, screen, {at(900, 480), at(874, 454)}, {536, 116}},
      {"a few points off the corner", {900, 480}, screen, {at(905, 470)}, {562, 142}},
      {"at the top left edge: down and right", {0, 0}, screen, {at(0, 0)}, {338, 338}},
      {"a screen as low as the sticker: across only", {900, 0}, low, {at(900, 0)}, {510, 0}},
      {"a screen too small to clear it: one step, off its corner", {260, 80}, Rect::from_min_max({0, 0}, {640, 400}),
       {at(260, 80)}, {234, 54}},
      {"no room to step: kept", {0, 0}, Rect::from_min_max({0, 0}, {380, 320}), {at(0, 0)}, {0, 0}},
  };
  for (const auto& c : cases) EXPECT_EQ(clear_of(c.pos, NEW, c.area, c.others), c.want) << c.what;
}

// Saved sizes the screens cannot show (a damaged or hand-edited layout) come back to ones they
// can; sizes that fit are kept exactly.
TEST(Placement, ASavedSizeTheScreensCannotShowIsCutToTheLargestArea) {
  const std::vector<Rect> two{Rect::from_min_max({0, 0}, {1280, 800}), Rect::from_min_max({1280, 0}, {3200, 1080})};
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* what;
    Vec2 size;
    Vec2 want;
  };
  const std::vector<Case> cases{
      {"fits: kept", {333.5f, 222.25f}, {333.5f, 222.25f}},
      {"wider than the small screen, fits the large one: kept", {1500, 900}, {1500, 900}},
      {"100000 x 100000", {100000, 100000}, {1920, 1080}},
      {"infinite and not a number", {inf, nan}, {NEW.x, NEW.y}},
      {"zero and negative", {0, -40}, {NEW.x, NEW.y}},
  };
  for (const auto& c : cases) EXPECT_EQ(shown_size(c.size, two), c.want) << c.what;
  EXPECT_EQ(shown_size({100000, 100000}, {}), (Vec2{100000, 100000}));
  // A place far beyond every screen comes back whole onto a screen (there, both are as far).
  EXPECT_EQ(brought_back({1e30f, 1e30f}, NEW, two), (Pos2{1280 - NEW.x, 800 - NEW.y}));
  EXPECT_EQ(brought_back({-1e30f, 300}, NEW, two), (Pos2{0, 300}));
}

}  // namespace
}  // namespace bkl_app::placement

// Panel behaviour: each operation writes only when the value differs; the bit tables of levels,
// sharing and following every desktop; the once-per-window style treatment.
#include "bkl_platform_mac/panels.hpp"

#include "support.hpp"

namespace bpm = bkl_platform_mac;
namespace panels = bkl_platform_mac::panels;
using namespace winsvc_test;

// With no window carrying the prefix, apply_noshare returns false. Once windows exist it writes
// the sharing type only where it differs: a starts at 1 and is written to 0, b is already 0, and
// the settings window is outside the prefix.
TEST(Panels, SharingIsWrittenOnlyWhereItDiffers) {
  FakePlatform sys;
  EXPECT_FALSE(panels::apply_noshare(sys, "bkl-sticky-", true)) << "no window with the prefix";
  auto& a = sys.add_window("bkl-sticky-a");
  auto& b = sys.add_window("bkl-sticky-b");
  auto& s = sys.add_window("bkl-settings");
  b.sharing = 0;
  sys.clear_log();

  EXPECT_TRUE(panels::apply_noshare(sys, "bkl-sticky-", true));
  EXPECT_EQ(sys.log, (std::vector<std::string>{fmt::format("set_sharing_type #{} 0", a.id)}));
  EXPECT_EQ(s.sharing, 1u) << "other prefixes untouched";

  sys.clear_log();
  a.sharing = 1;
  b.sharing = 1;
  // With sharing allowed the wanted type is 1. Both windows already hold 1, so nothing is written,
  // yet the call still returns true because windows matched.
  EXPECT_TRUE(panels::apply_noshare(sys, "bkl-sticky-", false));
  EXPECT_TRUE(sys.log.empty()) << "already readable by capture: no write";
}

// With on, the level becomes 3 (a level of 5 is replaced, not kept). With off it becomes 0. A
// write happens only when the level actually changes.
TEST(Panels, LevelTable) {
  struct Case {
    std::int64_t before;
    bool on;
    std::int64_t after;
    bool writes;
  };
  for (Case c : {Case{0, true, 3, true}, Case{3, true, 3, false}, Case{3, false, 0, true}, Case{5, false, 0, true},
                 Case{5, true, 3, true}, Case{0, false, 0, false}}) {
    // Each case gets a fresh fake, so levels and log entries cannot carry over between cases.
    FakePlatform sys;
    auto& w = sys.add_window("bkl-sticky-a");
    w.level = c.before;
    sys.clear_log();
    EXPECT_TRUE(panels::set_always_on_top(sys, "bkl-sticky-a", c.on));
    EXPECT_EQ(w.level, c.after) << c.before << " " << c.on;
    EXPECT_EQ(sys.log.size(), c.writes ? 1u : 0u) << c.before << " " << c.on;
  }
  FakePlatform sys;
  // With no window of that title, the call returns false.
  EXPECT_FALSE(panels::set_always_on_top(sys, "bkl-sticky-a", true));
}

// An id matches only if it equals the whole rest of the title after the prefix. The follow bits
// are 0x101: a gains them (0 to 0x101), ab holds 0x183 and drops to 0x82, and b already has them.
TEST(Panels, FollowSpacesByIdMatchesTheWholeRestAndKeepsOtherBits) {
  FakePlatform sys;
  auto& a = sys.add_window("bkl-sticky-a");
  auto& ab = sys.add_window("bkl-sticky-ab");
  auto& b = sys.add_window("bkl-sticky-b");
  ab.behavior = 0x101 | 0x80 | 0x2;  // following, plus two other defined flags
  b.behavior = 0x101;
  sys.clear_log();

  EXPECT_TRUE(panels::apply_follow_spaces_ids(sys, "bkl-sticky-", {"a", "b"}));
  EXPECT_EQ(a.behavior, 0x101u);
  EXPECT_EQ(ab.behavior, 0x82u) << "'ab' is not 'a': loses only the follow bits";
  EXPECT_EQ(b.behavior, 0x101u);
  EXPECT_EQ(sys.log.size(), 2u) << "b was already following: no write";

  // An empty id list clears the follow bits on every window with the prefix. A prefix that matches
  // no window gives false.
  EXPECT_TRUE(panels::apply_follow_spaces_ids(sys, "bkl-sticky-", {}));
  EXPECT_EQ(a.behavior, 0u);
  EXPECT_EQ(b.behavior, 0u);
  EXPECT_FALSE(panels::apply_follow_spaces_ids(sys, "bkl-board-", {"a"}));

  auto& q = sys.add_window("bkl-quick-add");
  q.behavior = 0x4;
  // make_follow_spaces ORs 0x101 into the existing 0x4 to give 0x105. A repeat call finds the bits
  // already set and writes nothing.
  EXPECT_TRUE(panels::make_follow_spaces(sys, "bkl-quick-add"));
  EXPECT_EQ(q.behavior, 0x105u);
  sys.clear_log();
  EXPECT_TRUE(panels::make_follow_spaces(sys, "bkl-quick-add"));
  EXPECT_TRUE(sys.log.empty());
}

// The first call sets style bit 0x80 and records the window's number in retune.numbers.
TEST(Panels, NonActivatingOncePerWindowNumberWithFollowOnEveryCall) {
  FakePlatform sys;
  panels::Retune retune;
  auto& e = sys.add_window("bkl-edgeboard");
  EXPECT_TRUE(panels::make_non_activating_at(sys, "bkl-edgeboard", false, retune));
  EXPECT_EQ(e.style, 0x80u);

  // Something clears the bit: the window number is known, so the mask is left alone.
  e.style = 0;
  // Because the number is already recorded, the style mask is not touched again, even though it
  // was cleared.
  EXPECT_TRUE(panels::make_non_activating_at(sys, "bkl-edgeboard", false, retune));
  EXPECT_EQ(e.style, 0u);

  // follow adds the bits on every call, also for a known number; re-adding writes nothing.
  EXPECT_TRUE(panels::make_non_activating_at(sys, "bkl-edgeboard", true, retune));
  EXPECT_EQ(e.behavior, 0x101u);
  e.behavior = 0;
  // The follow flag adds 0x101 on every call, even for a recorded number, so the cleared behaviour
  // comes back.
  EXPECT_TRUE(panels::make_non_activating_at(sys, "bkl-edgeboard", true, retune));
  EXPECT_EQ(e.behavior, 0x101u);
  EXPECT_FALSE(panels::make_non_activating_at(sys, "bkl-missing", true, retune));

  // A first-time treatment prunes numbers of windows that are gone.
  auto& q = sys.add_window("bkl-quick-add");
  std::int64_t old_number = e.number;
  sys.remove_window(e.id);
  // Treating a window for the first time removes recorded numbers of windows that no longer exist,
  // leaving only q's number.
  EXPECT_TRUE(panels::make_non_activating_at(sys, "bkl-quick-add", false, retune));
  EXPECT_EQ(retune.numbers, (std::set<std::int64_t>{q.number}));
  EXPECT_FALSE(retune.numbers.contains(old_number));
}

TEST(Panels, OrderFrontWithoutActivation) {
  FakePlatform sys;
  auto& w = sys.add_window("bkl-settings");
  w.visible = false;
  // A single order_front is written even though the window is hidden. A missing title returns
  // false.
  EXPECT_TRUE(panels::order_front(sys, "bkl-settings"));
  EXPECT_EQ(sys.log, (std::vector<std::string>{fmt::format("order_front #{}", w.id)}));
  EXPECT_FALSE(panels::order_front(sys, "bkl-quick-add"));
}

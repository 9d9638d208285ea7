// The activation self-test: its switch, the 800 ms gate and the flip and summary lines.
#include "bkl_platform_mac/degrade.hpp"

#include "support.hpp"

namespace bpm = bkl_platform_mac;
namespace degrade = bkl_platform_mac::degrade;
using namespace winsvc_test;

namespace {

// Tests the activation self-test in degrade: how BKL_DEGRADE_TEST and BKL_DEGRADE_QUIET turn it on
// and choose quiet or full mode, and what degrade::tick does to a FakePlatform as time passes.
// Each test builds a Rig whose Harness reads probe values from an Env and appends every written
// line to a vector; the tests then check those lines and the platform's call log. The switch is
// read once per Harness, so each case needs a fresh Rig.
struct Env {
  std::optional<std::string> test, quiet;
};

// A harness reading the given probe values and collecting its lines.
struct Rig {
  degrade::Harness h;
  std::vector<std::string> lines;
  explicit Rig(Env env) {
    // The Env is captured by copy, and any other probe name reads as unset.
    h.read_probe = [env](std::string_view name, bool) {
      return name == "BKL_DEGRADE_TEST" ? env.test : name == "BKL_DEGRADE_QUIET" ? env.quiet : std::nullopt;
    };
    // The lambda captures this, so a Rig must stay where it was built; a copy's harness would
    // still write into the original's lines.
    h.write_line = [this](std::string_view l) { lines.emplace_back(l); };
  }
};

constexpr std::string_view QUIET_LINE =
    "[dgrad] quiet=on: promote only flips activation policy, does not activate window (night-run avoids stealing "
    "foreground)";

}  // namespace

TEST(Degrade, SwitchTable) {
  struct Case {
    Env env;
    bool on, quiet;
    bool quiet_line;
  };
  // The cases show that " Quiet " in any letter case means quiet, while "quiet please" turns the
  // test on in full mode. A QUIET value alone leaves the test off, yet quiet() still returns true.
  for (const Case& c : {Case{{" Quiet ", {}}, true, true, true}, Case{{"QUIET", {}}, true, true, true},
                        Case{{"1", {}}, true, false, false}, Case{{"1", "yes"}, true, true, true},
                        Case{{"quiet please", {}}, true, false, false}, Case{{{}, "yes"}, false, true, false}}) {
    Rig r(c.env);
    EXPECT_EQ(degrade::takeover(r.h), c.on) << c.env.test.value_or("<unset>");
    EXPECT_EQ(degrade::enabled(r.h), c.on);
    EXPECT_EQ(degrade::quiet(r.h), c.quiet) << c.env.test.value_or("<unset>");
    if (c.on) {
      ASSERT_EQ(r.lines.size(), 1u);
      EXPECT_EQ(r.lines[0] == QUIET_LINE, c.quiet_line);
      EXPECT_EQ(r.lines[0].starts_with("[dgrad] full mode: "), !c.quiet_line);
    } else {
      EXPECT_TRUE(r.lines.empty());
    }
    // A second takeover writes no new line, because the switch is read only once.
    degrade::takeover(r.h);
    EXPECT_EQ(r.lines.size(), c.on ? 1u : 0u) << "the switch is read once";
  }
}

TEST(Degrade, OffDoesNothing) {
  Rig r({});
  FakePlatform sys;
  // Ten ticks at 0, 1000, …, 9000 ms must leave no lines and no platform calls.
  for (std::uint64_t t = 0; t < 10000; t += 1000) degrade::tick(sys, t, r.h);
  EXPECT_FALSE(degrade::enabled(r.h));
  EXPECT_TRUE(r.lines.empty());
  EXPECT_TRUE(sys.log.empty());
}

TEST(Degrade, FlipsAtLeast800msApartAndAlternates) {
  Rig r({"quiet", {}});
  FakePlatform sys;
  std::vector<int> policies;
  // Ticks every 500 ms from 500 to 3000 ms, recording the activation policy after each of the six
  // ticks.
  for (std::uint64_t t = 500; t <= 3000; t += 500) {
    degrade::tick(sys, t, r.h);
    policies.push_back(sys.activation_policy());
  }
  // Flips at 1000 (promote), 2000 (demote), 3000 (promote).
  EXPECT_EQ(r.h.toggles.load(), 3u);
  EXPECT_EQ(count_lines(sys.log, "set_activation_policy"), 3);
  EXPECT_EQ(policies, (std::vector<int>{0, 0, 0, 1, 1, 0}));
  EXPECT_EQ(count_lines(sys.log, "make_key"), 0) << "quiet mode activates no window";

  degrade::tick(sys, 100, r.h);  // a clock behind the last flip never flips
  EXPECT_EQ(r.h.toggles.load(), 3u);
  ASSERT_GE(r.lines.size(), 4u);
  EXPECT_EQ(r.lines[0], "[dgrad] [bkl-probe][state] dgrad promote id=- #1");
  EXPECT_EQ(r.lines[1], "[dgrad] promote tick #1 n=1");
  EXPECT_EQ(r.lines[2], "[dgrad] [bkl-probe][state] dgrad demote id=- #1");
  EXPECT_EQ(r.lines[3], "[dgrad] demote tick #2 n=2");
}

TEST(Degrade, FullModeActivatesTheFirstStickerAndSays60thFlipSummary) {
  Rig r({"1", {}});
  FakePlatform sys;
  degrade::tick(sys, 1000, r.h);
  EXPECT_EQ(r.lines.back(), "[dgrad] promote tick #1 n=1");
  // With no window yet, the first promote writes a "no window" line two lines before its tick
  // line.
  EXPECT_EQ(r.lines[r.lines.size() - 3], "[dgrad] promote tick #1: no window");

  auto& w = sys.add_window("bkl-sticky-a");
  std::uint64_t t = 1000;
  // Ticks 2 to 60 come exactly 800 ms apart, the gate, so each one flips. That makes 60 flips, 30
  // promotes and 30 demotes, with tick 60 a demote.
  for (int i = 2; i <= 60; ++i) degrade::tick(sys, t += 800, r.h);
  EXPECT_TRUE(w.key);
  ASSERT_GE(r.lines.size(), 3u);
  EXPECT_EQ(r.lines[r.lines.size() - 3], "[dgrad] demote tick #60 n=60");
  EXPECT_EQ(r.lines[r.lines.size() - 2],
            "[dgrad] n:60,len:6,sel0:6,ae:selftest,sel600:6,ae2:selftest sel0=6>0 ok (channel self-test -- real ⌘A "
            "injection = BKL_NTV_KEYPROBE chain)");
  // key_false_since carries the time of the last tick, the t left by the loop.
  EXPECT_EQ(r.lines.back(), fmt::format("[dgrad] dgrad promote=30 demote=30 balanced=yes key_false_since={}", t));
  EXPECT_TRUE(bpm::accessory_demote_recent(sys, std::chrono::seconds(0)));
}

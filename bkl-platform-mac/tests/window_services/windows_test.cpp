// Windows by title, focus, activation policy and the demotion stamp, and the rule that every
// window operation asked from another thread acts as if no window existed.
#include "bkl_platform_mac/windows.hpp"

#include "bkl_platform_mac/degrade.hpp"
#include "bkl_platform_mac/hotspot.hpp"
#include "bkl_platform_mac/motion.hpp"
#include "bkl_platform_mac/panels.hpp"
#include "bkl_platform_mac/root_guard.hpp"
#include "bkl_platform_mac/transparency.hpp"
#include "bkl_platform_mac/win_identity.hpp"
#include "support.hpp"

namespace bpm = bkl_platform_mac;
using namespace winsvc_test;
using namespace std::chrono_literals;

TEST(DemoteStamp, RecentOnlyAfterAStampedDemotionWithinTheWindowInclusive) {
  FakePlatform sys;
  bpm::DemoteStamp last;
  // accessory_demote_recent is true only once a stamped demotion exists and the time since it is
  // no more than the given window.
  EXPECT_FALSE(bpm::accessory_demote_recent(sys, 1h, last)) << "no stamp yet, whatever the window";

  // Passing false demotes to accessory (policy 1) but records no stamp.
  bpm::set_accessory_policy(sys, false, last);
  EXPECT_EQ(sys.activation_policy(), 1);
  EXPECT_FALSE(bpm::accessory_demote_recent(sys, 1h, last)) << "an unstamped demotion stores nothing";

  bpm::set_accessory_policy(sys, true, last);
  sys.advance(1500ms);
  // The limit is inclusive: 1500 ms after the stamp passes a 1500 ms window, and 1 ns more fails
  // it.
  EXPECT_TRUE(bpm::accessory_demote_recent(sys, 1500ms, last)) << "exactly the window counts";
  sys.advance(1ns);
  EXPECT_FALSE(bpm::accessory_demote_recent(sys, 1500ms, last));

  // An unstamped demotion keeps the earlier stamp; a second stamp replaces it.
  bpm::set_accessory_policy(sys, false, last);
  // The unstamped demotion kept the old stamp, now 1500 ms plus 1 ns old, which is inside 2 s. The
  // next stamped call replaces it, so an elapsed time of 0 passes even a zero window.
  EXPECT_TRUE(bpm::accessory_demote_recent(sys, 2s, last));
  bpm::set_accessory_policy(sys, true, last);
  EXPECT_TRUE(bpm::accessory_demote_recent(sys, 0ns, last));

  bpm::promote_to_regular(sys);
  // Promotion puts the activation policy back to 0.
  EXPECT_EQ(sys.activation_policy(), 0);
  // The stamp is readable from any thread.
  bool recent = false;
  // The stamp is read on another thread, and a demotion stamped at this clock time is within 1 s.
  off_main([&] { recent = bpm::accessory_demote_recent(sys, 1s, last); });
  EXPECT_TRUE(recent);
}

TEST(WindowByTitle, ExactBytesAndFirstOfDuplicatesAndRegisters) {
  FakePlatform sys;
  sys.add_window("bkl");
  auto& first = sys.add_window("bkl-sticky-a");
  auto& second = sys.add_window("bkl-sticky-a");
  sys.add_window("Bkl-Settings");
  // REGISTRY is process-wide, so it is emptied first to keep earlier tests from affecting the
  // check below.
  bpm::win_identity::REGISTRY.entries.clear();

  EXPECT_EQ(bpm::window_by_title(sys, "bkl-sticky-a"), first.id);
  EXPECT_NE(first.id, second.id);
  // Differences in case, a trailing space, a bare prefix or an empty title all miss.
  for (std::string_view miss : {"bkl-settings", "bkl-sticky-a ", "BKL-STICKY-A", "bkl-sticky-", ""}) {
    EXPECT_FALSE(bpm::window_by_title(sys, miss)) << "'" << miss << "'";
  }
  // The shared registry is read under its own mutex.
  std::lock_guard lock(bpm::win_identity::REGISTRY.mutex);
  // A successful lookup registers the title with the number of the first window found.
  EXPECT_EQ(bpm::win_identity::REGISTRY.entries.at("bkl-sticky-a"), first.number);
}

TEST(FocusWindowByTitle, TrueOnlyWhenTheWindowBecameKey) {
  FakePlatform sys;
  auto& a = sys.add_window("bkl-quick-add");
  auto& b = sys.add_window("bkl-settings");
  b.becomes_key = false;

  EXPECT_TRUE(bpm::focus_window_by_title(sys, "bkl-quick-add"));
  // Focusing activates the app, then asks the window to become key. The result is true only if it
  // did.
  EXPECT_EQ(sys.log, (std::vector<std::string>{"activate", fmt::format("make_key #{}", a.id)}));
  EXPECT_FALSE(bpm::focus_window_by_title(sys, "bkl-settings")) << "asked, but declined";
  EXPECT_FALSE(bpm::focus_window_by_title(sys, "bkl-edgeboard"));

  // Live resize is reported per window. A window not resizing and a missing title both give false.
  a.live_resize = true;
  EXPECT_TRUE(bpm::window_in_live_resize(sys, "bkl-quick-add"));
  EXPECT_FALSE(bpm::window_in_live_resize(sys, "bkl-settings"));
  EXPECT_FALSE(bpm::window_in_live_resize(sys, "bkl-missing"));
}

// Every window operation from another thread: not found, no write, no read of a window.
TEST(OffMainThread, EveryWindowOperationAnswersNotFoundAndTouchesNothing) {
  // The setup gives every operation something to act on if it ran on the main thread: a blanked
  // registered title, a root window, a screen, and motion turned on.
  FakePlatform sys;
  auto& w = sys.add_window("bkl-sticky-a");
  w.opaque = true;
  sys.add_window("bkl");
  sys.set_screens({ScreenGeom{{0, 0, 800, 600}, {0, 0, 800, 580}, 1}});
  bpm::win_identity::Registry reg;
  bpm::win_identity::register_title("bkl-sticky-a", w.number, reg);
  w.title = "";
  bpm::panels::Retune retune;
  bpm::DemoteStamp stamp;
  // REDUCED is process-wide and is set off here, so any motion call that did run would start
  // timers.
  bpm::motion::REDUCED = false;

  std::vector<std::pair<const char*, bool>> results;
  off_main([&] {
    auto tl = bpm::motion::TopLeftRect{1, 2, 3, 4};
    results = {
        {"window_by_title", bpm::window_by_title(sys, "bkl-sticky-a").has_value()},
        {"focus_window_by_title", bpm::focus_window_by_title(sys, "bkl-sticky-a")},
        {"window_in_live_resize", bpm::window_in_live_resize(sys, "bkl-sticky-a")},
        {"order_front", bpm::panels::order_front(sys, "bkl-sticky-a")},
        {"apply_noshare", bpm::panels::apply_noshare(sys, "bkl-sticky-", true)},
        {"set_always_on_top", bpm::panels::set_always_on_top(sys, "bkl-sticky-a", true)},
        {"set_status_level", bpm::panels::set_status_level(sys, "bkl-sticky-a", true)},
        {"make_follow_spaces", bpm::panels::make_follow_spaces(sys, "bkl-sticky-a")},
        {"make_non_activating_at", bpm::panels::make_non_activating_at(sys, "bkl-sticky-a", true, retune)},
        {"apply_follow_spaces_ids", bpm::panels::apply_follow_spaces_ids(sys, "bkl-sticky-", {"a"})},
        {"check", bpm::win_identity::check(sys, reg) != 0},
        {"reset_root_window", bpm::root_guard::reset_root_window(sys)},
        {"spring_in_by_title", bpm::motion::spring_in_by_title(sys, "bkl-sticky-a", tl, bpm::MotionKind::SpringIn, 0, 9)},
        {"spring_out_by_title", bpm::motion::spring_out_by_title(sys, "bkl-sticky-a", tl, bpm::MotionKind::SpringOut, 0, 9)},
        {"animate_frame_by_title", bpm::motion::animate_frame_by_title(sys, "bkl-sticky-a", bpm::MotionKind::PanelSlide, 1, 2, 3, 4)},
        {"reset_window_by_title", bpm::motion::reset_window_by_title(sys, "bkl-sticky-a", tl, 1)},
        {"activate_first_sticky_window", bpm::degrade::activate_first_sticky_window(sys)},
    };
    // These return nothing, so only the log and the stamp below can show whether they acted.
    bpm::transparency::apply_window_transparency(sys, bpm::transparency::SHELL_PREFIXES);
    bpm::promote_to_regular(sys);
    bpm::set_accessory_policy(sys, true, stamp);
  });
  // Every operation answered false or not found.
  for (auto [name, r] : results) EXPECT_FALSE(r) << name;
  EXPECT_TRUE(sys.log.empty()) << sys.log.front();
  // No window title was even read, so the calls stopped before touching any window.
  EXPECT_EQ(sys.reads("title"), 0);
  EXPECT_EQ(sys.timer_count(), 0u);
  // The stamped demotion asked from the other thread left no stamp.
  EXPECT_FALSE(bpm::accessory_demote_recent(sys, 1h, stamp));
}

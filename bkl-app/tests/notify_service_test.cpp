// Whether notifications can be shown: a notification service on the session bus, asked over the
// bus (a private one here), and what the shell does when a notification could not be shown.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <systemd/sd-bus.h>

#include "../e2e/private_bus.hpp"
#include "bkl_app/chrome/board_shell.hpp"
#include "bkl_app/dispatch/dispatch.hpp"
#include "bkl_app/frame.hpp"
#include "bkl_app/reminders/notify_service.hpp"
#include "bkl_platform_mac/motion.hpp"
#include "bkl_ui/i18n.hpp"
#include "bkl_ui/look/motion.hpp"
#include "fake_world.hpp"

namespace bkl_app {
namespace {

namespace ns = notify_service;
using bkl_ui::ext::ExtEvent;
using testing::AppTest;

// A check that finds the bus too slow to answer counts the service as absent; on a loaded machine
// the bus may also let a closed connection's name go a moment late. Asks until the answer is the
// one expected, for a while far above the time it takes.
ns::Presence settled_presence(const std::string& address, ns::Presence expected) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  ns::Presence p = ns::check_session_bus(address);
  while (p != expected && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    p = ns::check_session_bus(address);
  }
  return p;
}

TEST(NotifyService, TheSessionBusSaysWhetherANotificationServiceIsThere) {
  auto dir = std::filesystem::temp_directory_path() / ("bkl-notify-service-" + std::to_string(::getpid()));
  {
    bkl_test_bus::PrivateBus bus(dir);
    ASSERT_TRUE(bus.up());
    EXPECT_EQ(ns::check_session_bus(bus.address), ns::Presence::Absent);

    // A program that owns the name, as a notification daemon does.
    sd_bus* daemon = nullptr;
    ASSERT_GE(sd_bus_new(&daemon), 0);
    sd_bus_set_bus_client(daemon, 1);
    ASSERT_GE(sd_bus_set_address(daemon, bus.address.c_str()), 0);
    ASSERT_GE(sd_bus_start(daemon), 0);
    ASSERT_GE(sd_bus_request_name(daemon, ns::SERVICE, 0), 0);
    EXPECT_EQ(settled_presence(bus.address, ns::Presence::Present), ns::Presence::Present);
    sd_bus_flush_close_unref(daemon);
    EXPECT_EQ(settled_presence(bus.address, ns::Presence::Absent), ns::Presence::Absent);
  }
  // No bus at all: nothing can show a notification.
  EXPECT_EQ(ns::check_session_bus("unix:path=" + (dir / "gone").string()), ns::Presence::Absent);
  std::filesystem::remove_all(dir);
}

// The toast holds the board, and only while it shows: no hold outlives it.
void expect_board_held_by_its_toast(app::App& a, Instant now) {
  EXPECT_FALSE(a.edge.held);
  // Raised while the board was collapsed: its time starts again once the board is open.
  EXPECT_TRUE(board_shell::hold_for_toast(a, now + std::chrono::seconds(4)));
  a.edge.open = true;
  a.edge.phase = bkl_ui::edge_board::EdgePhase::Settled;
  EXPECT_TRUE(board_shell::hold_for_toast(a, now + std::chrono::seconds(8)));
  EXPECT_FALSE(board_shell::hold_for_toast(a, now + std::chrono::seconds(9)));
}

TEST_F(AppTest, ADueReminderWithNotificationsOffSlidesTheBoardInWithItsToast) {
  write("a.md", "---\nid: aaa\ndue: 2026-12-13T09:00:00Z\n---\nStand-up\n");
  world.blocked = true;
  auto a = make();
  ASSERT_FALSE(a->edge.held);
  frame::frame_steps(*a);
  ASSERT_EQ(world.notified.size(), 1u);
  auto toast = a->handles.toast->get();
  ASSERT_TRUE(toast);
  // The toast names the note that is due, in the user's language.
  EXPECT_EQ(bkl_ui::i18n::strip_bidi_isolate(toast->first), "Due: Stand-up (notifications are off, so it shows only here)");
  expect_board_held_by_its_toast(*a, world.t);
}

TEST_F(AppTest, ANotificationThatCouldNotBeShownIsToldOnTheBoard) {
  auto a = make();
  dispatch::apply_ext(*a, ExtEvent::NotificationFailed{"Stand-up"});
  auto toast = a->handles.toast->get();
  ASSERT_TRUE(toast);
  EXPECT_EQ(bkl_ui::i18n::strip_bidi_isolate(toast->first), "Could not show a notification: Stand-up");
  expect_board_held_by_its_toast(*a, world.t);
}

// Two reminders due in the same minute with notifications off: the toast says why it shows and
// names both notes, and the notifications of those notes that then fail to post leave it so.
TEST_F(AppTest, RemindersDueTogetherWithNotificationsOffAreNamedTogether) {
  write("a.md", "---\nid: aaa\ndue: 2026-12-13T09:00:00Z\n---\nStand-up\n");
  write("b.md", "---\nid: bbb\ndue: 2026-12-13T09:00:00Z\n---\nBuy milk\n");
  world.blocked = true;
  auto a = make();
  frame::frame_steps(*a);
  ASSERT_EQ(world.notified.size(), 2u);
  auto shown = [&] {
    auto toast = a->handles.toast->get();
    return toast ? bkl_ui::i18n::strip_bidi_isolate(toast->first) : std::string();
  };
  const std::string both = shown();
  EXPECT_TRUE(both.starts_with("Due: ") && both.ends_with(" (notifications are off, so it shows only here)")) << both;
  EXPECT_NE(both.find("Stand-up"), std::string::npos) << both;
  EXPECT_NE(both.find("Buy milk"), std::string::npos) << both;
  for (const char* title : {"Stand-up", "Buy milk"}) {
    dispatch::apply_ext(*a, ExtEvent::NotificationFailed{title});
    EXPECT_EQ(shown(), both);
  }
  // Another note's notification that fails is told.
  dispatch::apply_ext(*a, ExtEvent::NotificationFailed{"Dentist"});
  EXPECT_EQ(shown(), "Could not show a notification: Dentist");
}

TEST(MotionDurations, TheDesktopsReduceMotionSettingReachesEveryWindowAnimation) {
  namespace pm = bkl_platform_mac::motion;
  namespace um = bkl_ui::motion;
  pm::REDUCED = true;
  frame::step_motion_durations();
  EXPECT_EQ((std::array<uint64_t, 4>{um::FAST_MS, um::COLLAPSE_MS, um::CONTROL_FAST_MS, um::CHROME_HOVER_MS}),
            (std::array<uint64_t, 4>{0, 0, 0, 0}));
  pm::REDUCED = false;
  frame::step_motion_durations();
  EXPECT_EQ((std::array<uint64_t, 4>{um::FAST_MS, um::COLLAPSE_MS, um::CONTROL_FAST_MS, um::CHROME_HOVER_MS}),
            (std::array<uint64_t, 4>{120, 220, 150, 220}));
}

}  // namespace
}  // namespace bkl_app

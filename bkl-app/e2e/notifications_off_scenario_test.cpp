// A desktop without a notification service (many window managers run none): a reminder that
// falls due cannot be posted, and the user is told on screen instead of the reminder vanishing.
// The settings window and the status menu say that notifications are off.
#include <ctime>

#include "scenario.hpp"

namespace {

using namespace bkl_scenario;

using NotificationsOff = OwnBusFolder;

std::string utc_stamp(std::time_t t) {
  std::tm tm{};
  ::gmtime_r(&t, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return stamp;
}

TEST_F(NotificationsOff, ADueReminderIsShownOnTheBoardAndTheSettingsSayNotificationsAreOff) {
  Brisklet p(base);
  fs::create_directories(p.vault);
  std::ofstream(p.vault / "plants.md") << "---\nid: due001\npinned: false\ndue: " << utc_stamp(std::time(nullptr) - 60)
                                       << "\n---\nWater the plants\nThe ones on the balcony.\n";
  p.start();
  ASSERT_TRUE(p.connect()) << read(p.err);

  // Within one reminder period the board slides in with a toast: notifications are off (when the
  // program already knew), or this reminder's notification could not be shown (when the post
  // found out first).
  auto told = [](const json& d) {
    const std::string toast = shown_toast(d);
    return toast == "Due: Water the plants (notifications are off, so it shows only here)" ||
           toast == "Could not show a notification: Water the plants";
  };
  json d;
  ASSERT_TRUE(eventually(
      [&] {
        d = p.dump();
        return told(d) && d.value("edge_open", false);
      },
      40s))
      << d.dump() << read(p.err);
  EXPECT_TRUE(d.value("notifications_blocked", false));
  auto board = shot_until(p, "bkl-edgeboard", base / "board.png", [](const Image& img) { return img.w > 300; });
  ASSERT_TRUE(board) << "no screenshot of the open board";
  // The board's hold ends with its toast: it collapses, and the dump no longer reports the toast.
  // The pointer is away from the board (an earlier test may have left it there), as a user's
  // would be, so that nothing else holds the board open.
  ASSERT_EQ(xdo("mousemove --sync 400 700"), 0);
  ASSERT_TRUE(board_let_go(p, d)) << d.dump();

  // The settings window says so too.
  ASSERT_EQ(p.ask("ext OpenSettings"), "ok");
  ASSERT_TRUE(eventually([&] { return window(d = p.dump(), "bkl-settings").has_value(); }, 10s)) << d.dump();
  EXPECT_TRUE(d.value("notify_off", false)) << d.dump();
  EXPECT_TRUE(shot(p, "bkl-settings", base / "settings.png"));
  p.quit();
  EXPECT_TRUE(p.said("bkl-app: exit (flush done, exit 0)"));
}

}  // namespace

// End-to-end tests of the sticker motion and the reminder notification: the real program on the
// desktop rig, a sticker closed through the test hook, and a reminder announced to a test
// notification service on a private D-Bus session.
#include <gtest/gtest.h>

#include <cstdio>

#include "private_bus.hpp"
#include "program.hpp"

namespace {

using namespace bkl_e2e;
using nlohmann::json;

class Actions : public BaseFolder {
 protected:
  std::optional<bkl_test_bus::PrivateBus> bus;
  pid_t server{-1};

  void TearDown() override {
    if (server > 0) {
      ::kill(server, SIGKILL);
      ::waitpid(server, nullptr, 0);
    }
    bus.reset();
    BaseFolder::TearDown();
  }

  // A private session bus with the test notification service on it; its address.
  std::string start_notification_service(const fs::path& record) {
    bus.emplace(base / "bus");
    if (!bus->up()) return "";
    std::string prog = TEST_SERVER, rec = record.string(), plain = "plain";
    char* argv[] = {prog.data(), rec.data(), plain.data(), nullptr};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    if (::posix_spawn(&server, prog.c_str(), &fa, nullptr, argv, environ) != 0) server = -1;
    posix_spawn_file_actions_destroy(&fa);
    if (!eventually([&] { return fs::exists(record.string() + ".ready"); }, 10s)) return "";
    return bus->address;
  }
};

// Whether a viewable window has exactly this title.
bool window_shown(const std::string& title) {
  return !output_of("xdotool search --onlyvisible --name '^" + title + "$' 2>/dev/null").empty();
}

TEST_F(Actions, AClosedStickerLeavesTheScreenOnlyAfterItsSpringOut) {
  Program p(BKL_BRISKLET, base);
  ASSERT_TRUE(p.start_floated({{"a.md", "---\nid: aaa111\npinned: false\n---\nClose me\nbody\n"}})) << read(p.err);
  const std::string title = "bkl-sticky-aaa111";
  ASSERT_TRUE(eventually([&] { return window_shown(title); }, 60s)) << read(p.err);
  p.ask("wait-frames 3");

  ASSERT_EQ(p.ask("cmd CloseSticker aaa111"), "ok");
  auto asked = std::chrono::steady_clock::now();
  ASSERT_TRUE(eventually([&] { return !window_shown(title); }, 10s)) << read(p.err);
  auto gone_after = std::chrono::steady_clock::now() - asked;
  // The spring-out takes 450 ms; the window stays until it has finished.
  EXPECT_GE(gone_after, 400ms);
  auto d = p.dump();
  EXPECT_TRUE(d["frames"].empty()) << d.dump();
  fs::path shot = base / "after-close.png";
  EXPECT_TRUE(p.ask("shot - " + shot.string()).starts_with("ok"));

  ASSERT_EQ(p.ask("ext Quit"), "ok");
  EXPECT_EQ(p.wait_exit(30s), std::optional<int>(0));
}

TEST_F(Actions, ADueDailyReminderIsAnnouncedOnceAndMovesToTheNextDay) {
  fs::path record = base / "notifications";
  std::string address = start_notification_service(record);
  ASSERT_FALSE(address.empty()) << "no private notification service";

  Program p(BKL_BRISKLET, base);
  fs::create_directories(p.vault);
  p.start({"DBUS_SESSION_BUS_ADDRESS=" + address, "TZ=UTC", "LANG=en_US.UTF-8", "LC_ALL=en_US.UTF-8"});
  ASSERT_TRUE(p.connect()) << read(p.err);
  p.ask("wait-frames 2");

  // Written once the program runs: due five seconds from now, in whole seconds, repeating daily.
  auto due = std::chrono::system_clock::now() + 5s;
  std::time_t t = std::chrono::system_clock::to_time_t(due);
  due = std::chrono::system_clock::from_time_t(t);
  std::tm tm{};
  ::gmtime_r(&t, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &tm);
  std::time_t next = t + 86'400;
  std::tm ntm{};
  ::gmtime_r(&next, &ntm);
  char next_day[16];
  std::strftime(next_day, sizeof next_day, "%Y-%m-%dT", &ntm);
  char hhmm[8];
  std::strftime(hhmm, sizeof hhmm, "%H:%M", &tm);
  char mmdd[8];
  std::strftime(mmdd, sizeof mmdd, "%m-%d", &tm);
  std::ofstream(p.vault / "standup.md")
      << "---\nid: rem001\npinned: false\ndue: " << stamp << "\nrepeat: daily\n---\nStand-up\nbody\n";
  ASSERT_TRUE(eventually(
      [&] {
        for (const auto& n : p.dump().value("notes", json::array())) {
          if (n.value("id", "") == "rem001") return true;
        }
        return false;
      },
      30s));
  bool early = fs::exists(record);
  if (early) {
    EXPECT_GE(std::chrono::system_clock::now(), due) << "announced before it was due";
  }

  // Once it is due, a new note from outside makes the next frame poll the reminders (the poll
  // also comes by itself within 30 s).
  std::this_thread::sleep_until(due + 1s);
  std::ofstream(p.vault / "poke.md") << "---\nid: poke01\npinned: false\n---\nPoke\n";
  ASSERT_TRUE(eventually([&] { return fs::exists(record) && !read(record).empty(); }, 40s)) << read(p.err);
  std::string moved;
  EXPECT_TRUE(eventually(
      [&] {
        moved = read(p.vault / "standup.md");
        return moved.find(std::string("due: ") + next_day) != std::string::npos;
      },
      5s))
      << moved;

  // Frames enough for a second post of the same reminder, had there been one.
  ASSERT_EQ(p.ask("wait-frames 30"), "ok");
  std::string got = read(record);
  EXPECT_EQ(got, std::string("Stand-up") + '\0' + "\u23F0 " + mmdd + " " + hhmm + " \u21BB Daily" + '\0');

  ASSERT_EQ(p.ask("ext Quit"), "ok");
  EXPECT_EQ(p.wait_exit(30s), std::optional<int>(0));
}

}  // namespace

// Quick capture by the global hotkey, then a reminder set through the sticker's sheet for the
// current minute: the inbox note and its sticker appear, the due time reaches the file, and at
// the next reminder poll a notification arrives at a notification service of the test's own, on
// a private session bus.
#include <ctime>

#include "key_holder.hpp"
#include "private_bus.hpp"
#include "scenario.hpp"

namespace {

using namespace bkl_scenario;

// The reminders section's status row in a screenshot of the settings window: the row of its dot,
// in the theme's accent green (2F6B4F) at the row's left, 16 points in; none while the row is
// scrolled out of the window. Its "Notification settings…" button is at NOTIFY_BUTTON_X.
constexpr int NOTIFY_BUTTON_X = 286;
std::optional<int> notify_row_y(const Image& im) {
  std::vector<int> rows;
  for (int y = 50; y < im.h - 8; ++y) {
    for (int x = 17; x <= 22; ++x) {
      const auto c = im.at(x, y);
      if (std::abs(c[0] - 0x2F) < 24 && std::abs(c[1] - 0x6B) < 24 && std::abs(c[2] - 0x4F) < 24) {
        rows.push_back(y);
        break;
      }
    }
  }
  if (rows.empty()) return std::nullopt;
  return (rows.front() + rows.back()) / 2;
}

// A session bus of the test's own (no service activation, so no desktop notification daemon
// starts) with the recording notification service on it; the program inherits the bus.
class CaptureReminder : public BaseFolder {
 protected:
  std::optional<bkl_test_bus::PrivateBus> bus;
  pid_t server{-1};

  void SetUp() override {
    BaseFolder::SetUp();
    bus.emplace(base / "dbus");
    ASSERT_TRUE(bus->up());
    std::string prog = BKL_TEST_NOTIFY_SERVER, record = (base / "record").string(), mode = "plain";
    char* argv[] = {prog.data(), record.data(), mode.data(), nullptr};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    if (::posix_spawn(&server, prog.c_str(), &fa, nullptr, argv, environ) != 0) server = -1;
    posix_spawn_file_actions_destroy(&fa);
    ASSERT_TRUE(eventually([&] { return fs::exists(base / "record.ready"); }, 10s));
  }
  void TearDown() override {
    if (server > 0) {
      ::kill(server, SIGKILL);
      ::waitpid(server, nullptr, 0);
    }
    bus.reset();
    BaseFolder::TearDown();
  }
  // The other program the user types into, holding the keyboard before ours starts.
  std::optional<KeyHolder> other;

  // The other program holding the keyboard, then ours started on a vault with one old note,
  // ready for keys.
  void start_with_an_old_note(Brisklet& p) {
    other.emplace(base / "other-keys");
    ASSERT_TRUE(other->start()) << KeyHolder::focused_title();
    fs::create_directories(p.vault);
    std::ofstream(p.vault / "old.md") << "---\nid: old001\npinned: false\n---\nOld note\n";
    p.start();
    ASSERT_TRUE(p.connect()) << read(p.err);
    ASSERT_EQ(p.ask("wait-frames 3"), "ok");
  }
};

TEST_F(CaptureReminder, HotkeyCaptureThenAReminderThatFiresAtItsTime) {
  Brisklet p(base);
  start_with_an_old_note(p);
  if (HasFatalFailure()) return;

  // The global hotkey opens quick capture; the typed line becomes an inbox note with a sticker.
  ASSERT_EQ(xdo("key super+alt+n"), 0);
  json d;
  ASSERT_TRUE(eventually([&] { return window(d = p.dump(), "bkl-quick-add").has_value(); }, 10s)) << d.dump();
  ASSERT_TRUE(eventually([] { return KeyHolder::focused_title() == "bkl-quick-add"; }, 5s))
      << KeyHolder::focused_title();
  ASSERT_EQ(xdo("type --delay 30 'Call the plumber'"), 0);
  ASSERT_EQ(xdo("key Return"), 0);
  std::string id;
  ASSERT_TRUE(eventually(
      [&] {
        for (const auto& n : (d = p.dump()).value("notes", json::array())) {
          if (n["title"] == "Call the plumber") id = n["id"];
        }
        return !id.empty();
      },
      10s))
      << d.dump();
  const fs::path file = p.vault / (*note(d, id))["path"].get<std::string>();
  EXPECT_EQ(file.parent_path(), p.vault);
  const std::string title = "bkl-sticky-" + id;
  std::optional<Win> w;
  ASSERT_TRUE(eventually([&] { return (w = window(d = p.dump(), title)).has_value(); }, 10s)) << d.dump();
  ASSERT_TRUE(eventually([&] { return p.said("[ntv] ui attach " + id); }, 20s)) << read(p.err);
  ASSERT_EQ(p.ask("wait-frames 3"), "ok");

  auto click = [&](int x, int y) {
    ASSERT_EQ(xdo(fmt::format("mousemove {} {}", w->x + x, w->y + y)), 0);
    ASSERT_TRUE(p.settled(title));
    ASSERT_EQ(xdo("click 1"), 0);
    ASSERT_EQ(p.ask("wait-frames 3"), "ok");
  };
  auto retype = [&](int x, int y, int value) {
    click(x, y);
    ASSERT_EQ(xdo("key End BackSpace BackSpace BackSpace"), 0);
    ASSERT_EQ(xdo(fmt::format("type --delay 30 {:02}", value)), 0);
  };
  // The reminder sheet; its custom row takes today at the current hour and minute.
  click(w->w - 129, 19);
  EXPECT_TRUE(shot(p, title, base / "sheet.png"));
  const std::time_t t = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&t, &local);
  // Far enough from the next minute that the typing stays within this one.
  if (local.tm_sec > 50) {
    std::this_thread::sleep_for(std::chrono::seconds(61 - local.tm_sec));
    const std::time_t t2 = std::time(nullptr);
    ::localtime_r(&t2, &local);
  }
  // Late in the evening the sheet proposes tomorrow; this reminder is for today.
  click(40, 195);
  retype(40, 227, local.tm_hour);
  retype(98, 227, local.tm_min);
  EXPECT_TRUE(shot(p, title, base / "custom.png"));
  click(291, 227);
  const std::string due = fmt::format("T{:02}:{:02}:00", local.tm_hour, local.tm_min);
  ASSERT_TRUE(eventually([&] { return read(file).find(due) != std::string::npos; }, 5s)) << read(file);

  // The next poll, at most 30 s on, announces it once.
  ASSERT_TRUE(eventually([&] { return read(base / "record").find("Call the plumber") != std::string::npos; }, 40s))
      << read(p.err);
  EXPECT_TRUE(shot(p, title, base / "fired.png"));
  // Every key went to our windows (the sheet's fields were clicked into first).
  EXPECT_TRUE(other->keys().empty()) << joined(other->keys());
  p.quit();
  const std::string record = read(base / "record");
  EXPECT_EQ(std::count(record.begin(), record.end(), '\0'), 2) << record;
}

// Where the notification service runs but the desktop has no settings program to open, the
// settings window offers no "Notification settings…" button whose click would open nothing: the
// reminders section's row says only that notifications are on, and a click where the button
// would stand does nothing.
TEST_F(CaptureReminder, WithNoNotificationSettingsToOpenTheSettingsOfferNoButtonForThem) {
  if (const auto prog = notification_settings_program(); !prog.empty()) GTEST_SKIP() << "this desktop has " << prog;
  Brisklet p(base);
  start_with_an_old_note(p);
  if (HasFatalFailure()) return;

  // The settings hotkey; the window takes the keyboard and says notifications are on.
  ASSERT_EQ(xdo("key super+alt+comma"), 0);
  json d;
  std::optional<Win> w;
  ASSERT_TRUE(eventually([&] { return (w = window(d = p.dump(), "bkl-settings")).has_value(); }, 20s)) << d.dump();
  ASSERT_TRUE(eventually([] { return KeyHolder::focused_title() == "bkl-settings"; }, 5s))
      << KeyHolder::focused_title();
  EXPECT_FALSE(d.value("notify_off", true)) << d.dump();
  // The reminders section lies below the window's first screen: the wheel scrolls to it, and the
  // button at the right end of its status row is clicked. The wheel turns over the window's upper
  // part: the pointer starts at the screen's centre, the window's too, and xdotool waits seconds
  // for a pointer sent where it already is.
  ASSERT_EQ(xdo(fmt::format("mousemove --sync {} {}", w->x + w->w / 2, w->y + w->h / 3)), 0);
  std::optional<int> row;
  for (int turns = 0; turns < 12 && !row; ++turns) {
    auto im = shot(p, "bkl-settings", base / "settings.png");
    ASSERT_TRUE(im);
    if ((row = notify_row_y(*im)) && *row < im->h - 30) break;
    row.reset();
    ASSERT_EQ(xdo("click 5"), 0);
    ASSERT_EQ(p.ask("wait-frames 3"), "ok");
  }
  ASSERT_TRUE(row) << "the reminders section never came into view";
  auto im = shot(p, "bkl-settings", base / "settings-row.png");
  ASSERT_TRUE(im);
  int ink = 0;
  for (int y = *row - 6; y <= *row + 6; ++y) {
    for (int x = NOTIFY_BUTTON_X - 30; x < std::min(im->w - 8, NOTIFY_BUTTON_X + 60); ++x) ink += im->at(x, y)[1] < 160;
  }
  EXPECT_EQ(ink, 0) << "something is drawn where the button would stand";
  ASSERT_EQ(xdo(fmt::format("mousemove --sync {} {}", w->x + NOTIFY_BUTTON_X, w->y + *row)), 0);
  ASSERT_TRUE(p.settled("bkl-settings"));
  ASSERT_EQ(xdo("click 1"), 0);
  ASSERT_EQ(p.ask("wait-frames 5"), "ok");
  EXPECT_EQ(shown_toast(p.dump()), "");
  EXPECT_FALSE(p.said("no notification settings to open")) << read(p.err);
  EXPECT_TRUE(other->keys().empty()) << joined(other->keys());
  p.quit();
}

}  // namespace

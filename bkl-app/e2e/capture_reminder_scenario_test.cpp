// Quick capture by the global hotkey, then a reminder set through the sticker's sheet for the
// current minute: the inbox note and its sticker appear, the due time reaches the file, and at
// the next reminder poll a notification arrives at a notification service of the test's own, on
// a private session bus.
#include <signal.h>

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
    ASSERT_TRUE(eventually([&] { return fs::exists(base / "record.ready"); }, 60s));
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

// Quick capture by the global hotkey: the typed line becomes an inbox note with a sticker, whose
// window (with its place), title and file it gives once the editor is attached.
struct Captured {
  std::string id, title;
  fs::path file;
  Win w;
};
std::optional<Captured> capture(Brisklet& p, const std::string& line) {
  if (xdo("key super+alt+n") != 0) return std::nullopt;
  json d;
  if (!eventually([&] { return window(d = p.dump(), "bkl-quick-add").has_value(); }, 10s)) {
    ADD_FAILURE() << "no quick capture: " << d.dump();
    return std::nullopt;
  }
  if (!eventually([] { return KeyHolder::focused_title() == "bkl-quick-add"; }, 5s)) {
    ADD_FAILURE() << "quick capture has no keyboard: " << KeyHolder::focused_title();
    return std::nullopt;
  }
  if (xdo("type --delay 30 '" + line + "'") != 0 || xdo("key Return") != 0) return std::nullopt;
  Captured c;
  if (!eventually(
          [&] {
            for (const auto& n : (d = p.dump()).value("notes", json::array())) {
              if (n["title"] == line) c.id = n["id"];
            }
            return !c.id.empty();
          },
          10s)) {
    ADD_FAILURE() << "no note: " << d.dump();
    return std::nullopt;
  }
  c.file = p.vault / (*note(d, c.id))["path"].get<std::string>();
  c.title = "bkl-sticky-" + c.id;
  // Its place once it has sprung in: read while it still moves, every click aimed from it lands
  // beside its target (the hour cell's down arrow in place of the cell).
  if (!eventually([&] { return window(d = p.dump(), c.title).has_value(); }, 10s) ||
      !eventually([&] { return p.said("[ntv] ui attach " + c.id); }, 20s) || p.ask("wait-frames 3") != "ok") {
    ADD_FAILURE() << "no sticker: " << d.dump() << read(p.err);
    return std::nullopt;
  }
  const std::optional<Win> w = sticker_at_rest(p, c.id);
  if (!w) {
    ADD_FAILURE() << "the sticker never came to rest: " << p.dump().dump();
    return std::nullopt;
  }
  c.w = *w;
  return c;
}

// The sticker's reminder sheet, its places counted from the sticker's top-left corner: the button
// that opens it in the title row, its custom row (today at the current hour and minute), the
// hour and minute cells and the button that sets the time.
constexpr int SHEET_BUTTON_FROM_RIGHT = 129, SHEET_BUTTON_Y = 19;
constexpr int CUSTOM_X = 40, CUSTOM_Y = 195, HOUR_X = 40, MINUTE_X = 98, CELL_Y = 227, SET_X = 291;

// The pointer at (x, y) in the sticker, once the sticker has come to rest under it.
bool point_at(Brisklet& p, const Captured& c, int x, int y) {
  return xdo(fmt::format("mousemove {} {}", c.w.x + x, c.w.y + y)) == 0 && p.settled(c.title);
}

// The local time, far enough from the next minute that typing stays within this one.
std::tm minute_to_type_in() {
  std::time_t t = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&t, &local);
  if (local.tm_sec > 50) {
    std::this_thread::sleep_for(std::chrono::seconds(61 - local.tm_sec));
    t = std::time(nullptr);
    ::localtime_r(&t, &local);
  }
  return local;
}

TEST_F(CaptureReminder, HotkeyCaptureThenAReminderThatFiresAtItsTime) {
  Brisklet p(base);
  start_with_an_old_note(p);
  if (HasFatalFailure()) return;
  const std::optional<Captured> c = capture(p, "Call the plumber");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->file.parent_path(), p.vault);
  const std::string& title = c->title;
  const Win* w = &c->w;

  auto click = [&](int x, int y) {
    ASSERT_TRUE(point_at(p, *c, x, y));
    ASSERT_EQ(xdo("click 1"), 0);
    ASSERT_EQ(p.ask("wait-frames 3"), "ok");
  };
  auto retype = [&](int x, int y, int value) {
    click(x, y);
    ASSERT_EQ(xdo("key End BackSpace BackSpace BackSpace"), 0);
    ASSERT_EQ(xdo(fmt::format("type --delay 30 {:02}", value)), 0);
  };
  click(w->w - SHEET_BUTTON_FROM_RIGHT, SHEET_BUTTON_Y);
  EXPECT_TRUE(shot(p, title, base / "sheet.png"));
  const std::tm local = minute_to_type_in();
  // Late in the evening the sheet proposes tomorrow; this reminder is for today.
  click(CUSTOM_X, CUSTOM_Y);
  retype(HOUR_X, CELL_Y, local.tm_hour);
  retype(MINUTE_X, CELL_Y, local.tm_min);
  EXPECT_TRUE(shot(p, title, base / "custom.png"));
  click(SET_X, CELL_Y);
  const std::string due = fmt::format("T{:02}:{:02}:00", local.tm_hour, local.tm_min);
  ASSERT_TRUE(eventually([&] { return read(c->file).find(due) != std::string::npos; }, 5s))
      << read(c->file) << "\nthe other program got: " << joined(other->keys()) << "\n" << read(p.err);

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

// A click on the sheet's hour cell whose release reaches the program only after it was held up
// for a second and a half (stopped between the press and the release, as a busy machine may hold
// a frame back): the click is as quick as the user made it, so the cell takes the digits typed
// right after it, and the other program gets none of them.
TEST_F(CaptureReminder, AClickOnTheHourCellHeldUpBetweenPressAndReleaseStillTakesTheDigits) {
  Brisklet p(base);
  start_with_an_old_note(p);
  if (HasFatalFailure()) return;
  const std::optional<Captured> c = capture(p, "Water the plants");
  ASSERT_TRUE(c);
  const Win& w = c->w;
  auto over = [&](int x, int y) { ASSERT_TRUE(point_at(p, *c, x, y)); };
  over(w.w - SHEET_BUTTON_FROM_RIGHT, SHEET_BUTTON_Y);
  ASSERT_EQ(xdo("click 1"), 0);
  over(CUSTOM_X, CUSTOM_Y);
  ASSERT_EQ(xdo("click 1"), 0);
  const std::tm local = minute_to_type_in();
  const int hour = (local.tm_hour + 1) % 24;
  over(HOUR_X, CELL_Y);
  ASSERT_EQ(xdo("mousedown 1"), 0);
  ASSERT_EQ(p.ask("wait-frames 3"), "ok");
  ASSERT_EQ(::kill(p.pid, SIGSTOP), 0);
  ASSERT_EQ(xdo("mouseup 1"), 0);
  // The stop is the fault: its length, well past the longest press that is still a click.
  std::this_thread::sleep_for(1500ms);
  ASSERT_EQ(::kill(p.pid, SIGCONT), 0);
  ASSERT_EQ(xdo(fmt::format("key End BackSpace BackSpace BackSpace type --delay 30 {:02}", hour)), 0);
  ASSERT_EQ(p.ask("wait-frames 3"), "ok");
  over(SET_X, CELL_Y);
  ASSERT_EQ(xdo("click 1"), 0);
  // The hour typed; the minute is the sheet's own.
  const std::string due = fmt::format("T{:02}:", hour);
  EXPECT_TRUE(eventually([&] { return read(c->file).find(due) != std::string::npos; }, 5s))
      << read(c->file) << "\nthe other program got: " << joined(other->keys()) << "\n" << read(p.err);
  EXPECT_TRUE(shot(p, c->title, base / "held-click.png"));
  EXPECT_TRUE(other->keys().empty()) << joined(other->keys());
  p.quit();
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

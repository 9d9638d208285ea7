// The calendar and reminders mirror against the local iCalendar store: what a pass changes, how
// failures are reported, the frame loop's gates and the flush on the way out.
#include <fmt/core.h>
#include <gtest/gtest.h>

#include <thread>

#include "bkl_app/dispatch/dispatch.hpp"
#include "bkl_app/frame.hpp"
#include "bkl_app/reminders/projection.hpp"
#include "bkl_test/folder_watch.hpp"
#include "fake_world.hpp"
#include "latin_words.hpp"

namespace bkl_app {
namespace {

using namespace std::chrono_literals;
using app::BoardState;
using bkl_core::datetime::LocalDateTime;
namespace ek = bkl_platform_mac::eventkit;
namespace ical = bkl_platform_mac::ical_store;
using testing::AppTest;

constexpr int64_t NOW = 1'797'156'000;  // the fake world's local clock

class Projection : public AppTest {
 protected:
  ical::LocalStore store{dir.path / "calendars"};
  std::unique_ptr<app::App> a;

  void SetUp() override {
    AppTest::SetUp();
    write("a.md", note_md("aaa", "Dentist", "due: 2026-12-14T09:00:00Z\n"));
    write("b.md", note_md("bbb", "Taxes", "due: 2026-12-20T18:30:00Z\n"));
    write("c.md", note_md("ccc", "No reminder"));
    a = make();
    a->mirrors.make_event_kit = [this] {
      auto s = ek::EventKitSync::create_at(store);
      s.now_unix = [] { return NOW; };
      return s;
    };
    a->mirrors.calendar_sync_on = true;
    a->mirrors.reminders_sync_on = true;
  }

  std::vector<ical::Event> events() {
    auto e = ical::events_between(store, 0, NOW * 2);
    EXPECT_TRUE(e);
    return e.value_or(std::vector<ical::Event>{});
  }
  std::vector<ical::Reminder> reminders() {
    auto r = ical::reminders(store);
    return r.value_or(std::vector<ical::Reminder>{});
  }
  const ical::Reminder* reminder(const std::string& note) {
    static std::vector<ical::Reminder> all;
    all = reminders();
    for (const auto& r : all) {
      if (r.url == "bkl://note/" + note) return &r;
    }
    return nullptr;
  }
  projection::Around around() const { return {a->vault.board, a->handles, a->ports, a->i18n()}; }
  // One pass of each mirror through the frame loop's steps, waiting for the reminders fetch.
  void passes() {
    projection::mark_dirty(a->mirrors);
    world.advance(2s);
    projection::step_calendar(a->mirrors, around());
    projection::step_reminders_mirror(a->mirrors, around());
    for (int i = 0; i < 500 && a->mirrors.reminders_fetch; ++i) {
      std::this_thread::sleep_for(5ms);
      projection::step_reminders_mirror(a->mirrors, around());
    }
    ASSERT_FALSE(a->mirrors.reminders_fetch);
  }
  void board(const std::function<void(BoardState&)>& f) { a->vault.board->with(f); }
};

TEST_F(Projection, NotesWithADueTimeBecomeEventsAndReminders) {
  passes();
  auto ev = events();
  ASSERT_EQ(ev.size(), 2u);
  EXPECT_EQ(ev[0].title, "Dentist");
  EXPECT_EQ(ev[0].start, NOW + 23 * 3600);
  EXPECT_EQ(ev[0].end, NOW + 24 * 3600);
  EXPECT_EQ(reminders().size(), 2u);
  EXPECT_TRUE(world.said("bkl-app: calendar reconcile done (up=2, rm=0)"));
  EXPECT_TRUE(world.said("bkl-app: reminders reconcile done (up=2, completed=0, rm=0)"));

  // Nothing changed: nothing is written and nothing said.
  world.lines.clear();
  passes();
  EXPECT_TRUE(world.lines.empty());
}

TEST_F(Projection, ADueMovedBySecondsUpdatesTheEventButNotTheReminder) {
  passes();
  auto rem_before = reminders();
  world.lines.clear();
  // Changed in the file (setting the due time in the application also marks the title).
  write("a.md", note_md("aaa", "Dentist", "due: 2026-12-14T09:00:20Z\n"));
  board([](BoardState& b) { ASSERT_TRUE(b.reload()); });
  passes();
  EXPECT_TRUE(world.said("bkl-app: calendar reconcile done (up=1, rm=0)"));
  EXPECT_FALSE(world.said("reminders reconcile done"));
  EXPECT_EQ(reminders(), rem_before);
  EXPECT_EQ(events()[0].start, NOW + 23 * 3600 + 20);
}

TEST_F(Projection, DoneRemovesTheEventAndCompletesTheReminderUndoneBringsThemBack) {
  passes();
  std::string uid = reminder("aaa")->uid;
  board([](BoardState& b) { b.toggle_done("aaa"); });
  passes();
  ASSERT_EQ(events().size(), 1u);
  EXPECT_EQ(events()[0].title, "Taxes");
  ASSERT_TRUE(reminder("aaa"));
  EXPECT_TRUE(reminder("aaa")->completed);
  EXPECT_EQ(reminder("aaa")->uid, uid);

  board([](BoardState& b) { b.toggle_done("aaa"); });
  passes();
  EXPECT_EQ(events().size(), 2u);
  EXPECT_FALSE(reminder("aaa")->completed);

  // A deleted note loses both.
  board([](BoardState& b) { ASSERT_TRUE(b.delete_note("bbb")); });
  passes();
  EXPECT_EQ(events().size(), 1u);
  EXPECT_FALSE(reminder("bbb"));
}

TEST_F(Projection, RepeatedFailuresToastOnceUntilAPassChangesSomething) {
  // A file where the store's folder should be: the store cannot be used, and both mirrors say
  // which folder refused (nothing on this system authorises anything).
  std::ofstream(store.folder) << "in the way";
  passes();
  world.advance(3s);
  passes();
  const std::string refused = store.folder.string() + ": Not a directory (os error 20)";
  EXPECT_EQ(world.count_said("bkl-app: calendar reconcile failed (retry after debounce): EventKit: "), 2u);
  EXPECT_EQ(world.count_said("bkl-app: reminders reconcile failed: EventKit: " + refused), 2u);
  EXPECT_TRUE(a->mirrors.calendar_dirty);
  EXPECT_TRUE(a->mirrors.calendar_error_shown && a->mirrors.reminders_error_shown);
  auto toast = a->handles.toast->get();
  ASSERT_TRUE(toast);
  // Both are seen: the calendar's toast is not taken away by the reminders' in the same pass.
  const std::string shown = bkl_ui::i18n::strip_bidi_isolate(toast->first);
  EXPECT_NE(shown.find("Reminders sync failed: the calendar store could not be used (" + refused + ")"),
            std::string::npos)
      << shown;
  EXPECT_NE(shown.find("Calendar sync failed: the calendar store could not be used ("), std::string::npos) << shown;

  std::filesystem::remove(store.folder);
  a->handles.toast->set(std::nullopt);
  passes();
  EXPECT_FALSE(a->mirrors.calendar_error_shown || a->mirrors.reminders_error_shown);
  EXPECT_FALSE(a->handles.toast->get());
  EXPECT_EQ(events().size(), 2u);
}

// The toast says why in the user's language: the reason is a catalogue text, and only the
// store's own words for a failure it reports (in parentheses) stay as the store gave them.
// Both mirrors failing, drawn in Simplified and in Traditional Chinese: each toast says what failed
// and why in the user's language, the system's reason included; the only Latin words left are the
// store's folder and the program's name.
TEST_F(Projection, AFailedSyncSaysWhyInTheUsersLanguage) {
  std::ofstream(store.folder) << "in the way";
  const std::string folder = store.folder.string();
  struct Lang {
    const char* tag;
    std::string reminders, calendar;
  };
  const Lang langs[] = {
      {"zh-Hans", "提醒事项同步失败：无法使用日历存储（" + folder + ": 不是文件夹（系统错误 20））",
       "日历同步失败：无法使用日历存储（"},
      {"zh-Hant", "提醒事項同步失敗：無法使用行事曆儲存區（" + folder + ": 不是資料夾（系統錯誤 20））",
       "行事曆同步失敗：無法使用行事曆儲存區（"},
  };
  for (const auto& lang : langs) {
    SCOPED_TRACE(lang.tag);
    a->lang->set(lang.tag);
    a->mirrors.reminders_error_shown = false;
    a->mirrors.calendar_error_shown = false;
    a->handles.toast->set(std::nullopt);
    passes();
    auto toast = a->handles.toast->get();
    ASSERT_TRUE(toast);
    const std::string shown = bkl_ui::i18n::strip_bidi_isolate(toast->first);
    EXPECT_NE(shown.find(lang.reminders), std::string::npos) << shown;
    EXPECT_NE(shown.find(lang.calendar), std::string::npos) << shown;
    EXPECT_EQ(testing::latin_words(shown, {folder}), "") << shown;
  }
}

TEST_F(Projection, APassWritesEachStoreFileOnceAndAFailedWriteLeavesAllOfItForTheRetry) {
  passes();
  for (int i = 0; i < 30; ++i) {
    write(fmt::format("due{}.md", i),
          note_md(fmt::format("due{}", i), fmt::format("Due {}", i), fmt::format("due: 2026-12-15T08:{:02}:00Z\n", i)));
  }
  board([](BoardState& b) { ASSERT_TRUE(b.reload()); });
  const auto events_folder = store.folder / "events", reminders_folder = store.folder / "reminders";
  // Neither file can be replaced: a folder stands where each temporary file goes.
  std::filesystem::create_directories(events_folder / ".Brisklet.ics.tmp");
  std::filesystem::create_directories(reminders_folder / ".Reminders.ics.tmp");
  world.lines.clear();
  passes();
  EXPECT_TRUE(world.said("bkl-app: calendar reconcile failed (retry after debounce): EventKit: " +
                         (events_folder / "Brisklet.ics").string() + ": "));
  EXPECT_TRUE(world.said("bkl-app: reminders reconcile failed: EventKit: " +
                         (reminders_folder / "Reminders.ics").string() + ": "));
  EXPECT_FALSE(world.said("reconcile done"));
  EXPECT_EQ(events().size(), 2u);
  EXPECT_EQ(reminders().size(), 2u);
  EXPECT_TRUE(a->mirrors.calendar_dirty && a->mirrors.reminders_dirty);

  std::filesystem::remove(events_folder / ".Brisklet.ics.tmp");
  std::filesystem::remove(reminders_folder / ".Reminders.ics.tmp");
  bkl_test::FolderWatch event_files(events_folder), reminder_files(reminders_folder);
  passes();
  EXPECT_TRUE(world.said("bkl-app: calendar reconcile done (up=30, rm=0)"));
  EXPECT_TRUE(world.said("bkl-app: reminders reconcile done (up=30, completed=0, rm=0)"));
  EXPECT_EQ(events().size(), 32u);
  EXPECT_EQ(reminders().size(), 32u);
  EXPECT_EQ(event_files.renamed_over("Brisklet.ics"), 1u);
  EXPECT_EQ(reminder_files.renamed_over("Reminders.ics"), 1u);
}

TEST_F(Projection, TheCalendarPassWaitsForItsGateAndOneFetchIsInFlight) {
  passes();
  world.lines.clear();
  board([](BoardState& b) { b.set_due("aaa", LocalDateTime{NOW + 7200, 0, 0}); });
  projection::mark_dirty(a->mirrors);
  world.advance(1s);
  projection::step_calendar(a->mirrors, around());
  EXPECT_TRUE(a->mirrors.calendar_dirty);
  world.advance(1s);
  projection::step_calendar(a->mirrors, around());
  EXPECT_FALSE(a->mirrors.calendar_dirty);
  EXPECT_TRUE(world.said("calendar reconcile done (up=1, rm=0)"));

  // A fetch in flight holds back the next one, whatever is marked meanwhile.
  projection::step_reminders_mirror(a->mirrors, around());
  ASSERT_TRUE(a->mirrors.reminders_fetch);
  a->mirrors.reminders_dirty = true;
  world.advance(5s);
  auto* first = &*a->mirrors.reminders_fetch;
  for (int i = 0; i < 500 && a->mirrors.reminders_fetch; ++i) {
    projection::step_reminders_mirror(a->mirrors, around());
    if (a->mirrors.reminders_fetch) {
      EXPECT_EQ(&*a->mirrors.reminders_fetch, first);
    }
    std::this_thread::sleep_for(5ms);
    if (a->mirrors.reminders_dirty == false) break;
  }
  // Applied, then the marked change started the next fetch.
  EXPECT_TRUE(world.said("reminders reconcile done (up=1, completed=0, rm=0)"));
}

// A reminders fetch whose store could not be read closes its channel without a result: that is
// a failed fetch, said once in a toast (in the user's language, with no words of the program's in
// English) and in the log, and tried again after the gate.
TEST_F(Projection, AFetchThatEndsWithoutAResultIsAFailureAndIsRetried) {
  passes();
  world.lines.clear();
  a->lang->set("zh-Hans");
  a->handles.toast->set(std::nullopt);
  {
    auto [tx, rx] = ek::reminder_channel();
    a->mirrors.reminders_fetch.emplace(std::move(rx));
  }  // the sender is gone: the fetch ended without a result
  a->mirrors.reminders_dirty = false;
  projection::step_reminders_mirror(a->mirrors, around());
  EXPECT_FALSE(a->mirrors.reminders_fetch);
  EXPECT_TRUE(world.said("bkl-app: reminders reconcile failed: ")) << (world.lines.empty() ? "" : world.lines[0].first);
  const auto toast = a->handles.toast->get();
  ASSERT_TRUE(toast);
  const std::string shown = bkl_ui::i18n::strip_bidi_isolate(toast->first);
  EXPECT_NE(shown.find("提醒事项同步失败：无法使用日历存储"), std::string::npos) << shown;
  EXPECT_EQ(testing::latin_words(shown, {}), "") << shown;
  EXPECT_TRUE(a->mirrors.reminders_dirty);
  // The retry after the gate is a new fetch, which succeeds.
  world.advance(2s);
  projection::step_reminders_mirror(a->mirrors, around());
  EXPECT_TRUE(a->mirrors.reminders_fetch);
}

TEST_F(Projection, ExitFlushWritesPendingCalendarChangesAndDropsAFetchInFlight) {
  passes();
  world.lines.clear();
  board([](BoardState& b) { b.set_due("bbb", std::nullopt); });
  a->mirrors.calendar_dirty = true;
  a->mirrors.calendar_sync_on = false;  // pending changes go out even after the mirror was switched off
  a->vault.reminders_state_dirty = true;
  std::filesystem::remove(vault / ".brisklet" / "reminders.json");
  // A fetch whose result never comes.
  auto [tx, rx] = ek::reminder_channel();
  a->mirrors.reminders_fetch.emplace(std::move(rx));
  projection::exit_flush_projections(*a);
  EXPECT_TRUE(world.said("bkl-app: exit calendar flush done (up=0, rm=1)"));
  EXPECT_EQ(events().size(), 1u);
  EXPECT_FALSE(a->mirrors.calendar_dirty);
  EXPECT_FALSE(a->mirrors.reminders_fetch);
  EXPECT_TRUE(a->mirrors.reminders_dirty);
  EXPECT_FALSE(a->vault.reminders_state_dirty);
  EXPECT_TRUE(std::filesystem::exists(vault / ".brisklet" / "reminders.json"));
  EXPECT_FALSE(tx.send({}));  // the receiver is gone

  // A result already waiting is applied.
  auto [tx2, rx2] = ek::reminder_channel();
  ASSERT_TRUE(tx2.send({}));
  a->mirrors.reminders_fetch.emplace(std::move(rx2));
  world.lines.clear();
  projection::exit_flush_projections(*a);
  // The fetched list was empty, so the one reminder left is upserted again.
  EXPECT_TRUE(world.said("bkl-app: reminders reconcile done (up=1, completed=0, rm=0)"));
}

TEST_F(Projection, AFailedReminderStateSaveOnExitIsReportedAndStaysDirty) {
  a->vault.reminders_state_dirty = true;
  a->vault.reminders_path = vault / "a.md" / "reminders.json";
  projection::exit_flush_projections(*a);
  EXPECT_TRUE(world.said("bkl-app: exit reminders.json flush failed (refire on restart): "));
  EXPECT_TRUE(a->vault.reminders_state_dirty);
}

}  // namespace
}  // namespace bkl_app

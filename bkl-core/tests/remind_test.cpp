#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "bkl_core/fsutil.hpp"
#include "bkl_core/remind.hpp"
#include "bkl_test/env.hpp"
#include "bkl_test/temp_dir.hpp"

using namespace bkl_core;
using datetime::LocalDateTime;
using remind::ReminderEngine;
namespace fs = std::filesystem;

namespace {

using bkl_test::TzGuard;

LocalDateTime utc_at(int64_t secs) { return LocalDateTime::from_unix_utc(secs); }

model::Note due_note(std::string id, std::optional<int64_t> due, bool done = false) {
  model::Note n;
  n.id = std::move(id);
  n.title = "T " + n.id;
  if (due) n.due = utc_at(*due);
  if (done) n.done = utc_at(0);
  return n;
}

// The wall-clock time in the zone of the test, resolved to its earlier instant.
LocalDateTime local(int64_t y, unsigned mo, unsigned d, unsigned h, unsigned mi) {
  auto r = datetime::LocalZone::resolve(datetime::Civil{y, mo, d, h, mi, 0, 0});
  EXPECT_NE(r.kind, datetime::LocalResolution::Kind::None);
  return r.earliest;
}

}  // namespace

TEST(ReminderEngine, FiresEachDueTimeOnce) {
  const int64_t nine = 1'777'626'000;  // any instant will do
  ReminderEngine e;
  std::vector<model::Note> notes{due_note("a", nine)};
  EXPECT_TRUE(e.poll(utc_at(nine - 1), notes).empty());
  auto fired = e.poll(utc_at(nine), notes);
  ASSERT_EQ(fired.size(), 1u);
  EXPECT_EQ(fired[0], (remind::FiredReminder{"a", "T a", utc_at(nine)}));
  EXPECT_TRUE(e.poll(utc_at(nine + 60), notes).empty());
  EXPECT_EQ(e.fired.at("a"), nine);

  // Moving the due time to another overdue time fires it again.
  notes[0].due = utc_at(nine + 30);
  EXPECT_EQ(e.poll(utc_at(nine + 60), notes).size(), 1u);
  EXPECT_EQ(e.fired.at("a"), nine + 30);

  // A note missing from the list loses its entry and fires again when it comes back.
  EXPECT_TRUE(e.poll(utc_at(nine + 60), {}).empty());
  EXPECT_TRUE(e.fired.empty());
  EXPECT_EQ(e.poll(utc_at(nine + 60), notes).size(), 1u);
}

TEST(ReminderEngine, DoneNotesKeepTheirEntryAndNeverFire) {
  const int64_t due = 1000;
  ReminderEngine e;
  e.fired = {{"done", due}, {"gone", 5}, {"nodue", 7}};
  std::vector<model::Note> notes{due_note("done", due, true), due_note("nodue", std::nullopt),
                                 due_note("fresh", due + 1, true), due_note("b", 900), due_note("c", 800)};
  auto fired = e.poll(utc_at(2000), notes);
  // Fired in the order of the notes.
  ASSERT_EQ(fired.size(), 2u);
  EXPECT_EQ(fired[0].id, "b");
  EXPECT_EQ(fired[1].id, "c");
  EXPECT_EQ(e.fired, (std::unordered_map<std::string, int64_t>{{"done", due}, {"b", 900}, {"c", 800}}));
  // Reopening the done note does not announce the same due time again.
  notes[0].done.reset();
  EXPECT_TRUE(e.poll(utc_at(2000), notes).empty());
}

TEST(ReminderEngine, SaveWritesCompactJsonAndLoadsBack) {
  bkl_test::TempDir dir;
  const fs::path file = dir.path / ".brisklet" / "reminders.json";
  ASSERT_TRUE(ReminderEngine{}.save(file));
  EXPECT_EQ(fsutil::read_bytes(file).value(), "{\"fired\":{}}");
  EXPECT_FALSE(fs::exists(dir.path / ".brisklet" / "reminders.md.tmp"));

  ReminderEngine e;
  e.fired = {{"a1", -5}, {"b2", 1'777'626'000}};
  ASSERT_TRUE(e.save(file));
  EXPECT_EQ(ReminderEngine::load_or_new(file).fired, e.fired);
}

// Every damaged or foreign form loads as an empty engine; unknown keys are skipped.
TEST(ReminderEngine, LoadDegradesToEmpty) {
  bkl_test::TempDir dir;
  const fs::path file = dir.path / "reminders.json";
  EXPECT_TRUE(ReminderEngine::load_or_new(file).fired.empty());
  struct Row { std::string text; size_t entries; };
  const Row rows[] = {
      {"{}", 0},
      {"not json", 0},
      {"", 0},
      {"{\"fired\":{\"a\":\"x\"}}", 0},
      {"{\"fired\":{\"a\":1.5}}", 0},
      {"{\"fired\":[]}", 0},
      {"{\"fired\":{\"a\":1,\"a\":2}}", 0},
      {"{\"fired\":{},\"fired\":{}}", 0},
      {"{\"fired\":{\"a\":1}} {}", 0},
      {"{\"fired\":{\"a\":-1},\"extra\":true}", 1},
  };
  for (const auto& r : rows) {
    ASSERT_TRUE(fsutil::write_plain(file, r.text));
    EXPECT_EQ(ReminderEngine::load_or_new(file).fired.size(), r.entries) << r.text;
  }
  EXPECT_EQ(ReminderEngine::load_or_new(file).fired.at("a"), -1);
}

TEST(NextOccurrence, DailyAndWeeklySteps) {
  TzGuard tz("CST-8");
  const auto monday_9 = local(2026, 5, 4, 9, 0);
  // Each row: repeat text, due, now, expected result (none when absent).
  struct Row { std::string repeat; LocalDateTime due; LocalDateTime now; std::optional<LocalDateTime> want; };
  const Row rows[] = {
      {"daily", monday_9, local(2026, 5, 7, 10, 0), local(2026, 5, 8, 9, 0)},
      {"daily", monday_9, local(2026, 5, 7, 8, 0), local(2026, 5, 7, 9, 0)},
      // The first candidate is one step after the due time even when that lies ahead.
      {"daily", local(2026, 5, 8, 9, 0), local(2026, 5, 7, 10, 0), local(2026, 5, 9, 9, 0)},
      {"weekly", monday_9, local(2026, 5, 20, 9, 0), local(2026, 5, 25, 9, 0)},
      {"Daily", monday_9, local(2026, 5, 7, 10, 0), std::nullopt},
      {"", monday_9, local(2026, 5, 7, 10, 0), std::nullopt},
      {"monthly", monday_9, local(2026, 5, 7, 10, 0), std::nullopt},
      // 5000 steps reach 4999 days ahead but not 5001.
      {"daily", monday_9, LocalDateTime::from_unix_utc(monday_9.unix_secs + 4999LL * 86400), 
       LocalDateTime::from_unix_utc(monday_9.unix_secs + 5000LL * 86400).to_local()},
      {"daily", monday_9, LocalDateTime::from_unix_utc(monday_9.unix_secs + 5001LL * 86400), std::nullopt},
  };
  for (const auto& r : rows) {
    auto got = remind::next_occurrence(r.due, r.repeat, r.now);
    EXPECT_EQ(got, r.want) << r.repeat << " due " << r.due.to_rfc3339() << " now " << r.now.to_rfc3339();
  }
}

TEST(NextOccurrence, DaylightSavingChanges) {
  TzGuard tz("EST5EDT,M3.2.0,M11.1.0");
  // 8 March 2026 skips 02:00-03:00: the daily 02:30 passes over that day.
  auto spring = remind::next_occurrence(local(2026, 3, 7, 2, 30), "daily", local(2026, 3, 7, 3, 0));
  ASSERT_TRUE(spring);
  EXPECT_EQ(spring->to_rfc3339(), "2026-03-09T02:30:00-04:00");
  // 1 November 2026 repeats 01:00-02:00: the daily 01:30 takes the first one.
  auto autumn = remind::next_occurrence(local(2026, 10, 31, 1, 30), "daily", local(2026, 10, 31, 2, 0));
  ASSERT_TRUE(autumn);
  EXPECT_EQ(autumn->to_rfc3339(), "2026-11-01T01:30:00-04:00");
  // Weekly keeps the wall-clock time across the change.
  auto weekly = remind::next_occurrence(local(2026, 3, 2, 9, 0), "weekly", local(2026, 3, 3, 0, 0));
  ASSERT_TRUE(weekly);
  EXPECT_EQ(weekly->to_rfc3339(), "2026-03-09T09:00:00-04:00");
}

/*
 * Checks the planners that turn wanted items and existing calendar events or reminders into a list
 * of operations: upserts, done-flag changes and deletes. Each test builds both sides inline and
 * compares the plan against operations built with the helpers below. The tests cover empty and
 * one-sided input, how finely each planner compares due times, duplicate ids, and the rule that
 * deletes come after every other kind of operation.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "bkl_core/calendar_sync.hpp"
#include "bkl_core/reminders_sync.hpp"

using bkl_core::datetime::LocalDateTime;
namespace cal = bkl_core::calendar_sync;
namespace rem = bkl_core::reminders_sync;

namespace {
// 2026-05-01T01:00:00Z.
constexpr int64_t T0 = 1777597200;

LocalDateTime at(int64_t secs, int32_t offset = 0) { return LocalDateTime{secs, 0, offset}; }

// Builds the single upsert the calendar planner is expected to emit for one item, so tests can
// compare whole operation vectors with ==.
cal::CalendarOp cal_upsert(std::string id, std::string title, std::optional<LocalDateTime> due) {
  return cal::CalendarOp{cal::CalendarOp::Upsert{cal::CalendarItem{std::move(id), std::move(title), due}}};
}

rem::ReminderOp rem_upsert(rem::ReminderItem item) { return rem::ReminderOp{rem::ReminderOp::Upsert{std::move(item)}}; }
// Builds the expected operation that only changes a reminder's done flag, without rewriting the
// rest of the reminder.
rem::ReminderOp rem_done(std::string id, bool done) {
  return rem::ReminderOp{rem::ReminderOp::SetDone{std::move(id), done}};
}

// Collects the note ids of every delete of type Del as a set, so tests can check deletes without
// depending on their relative order.
template <class Op, class Del>
std::set<std::string> delete_ids(const std::vector<Op>& ops) {
  std::set<std::string> ids;
  for (const auto& op : ops)
    if (auto* d = std::get_if<Del>(&op.op)) ids.insert(d->note_id);
  return ids;
}

// True when no delete is followed by another kind of operation.
template <class Op, class Del>
bool deletes_last(const std::vector<Op>& ops) {
  // If the plan holds no delete, first_delete is end() and all_of over the empty range yields
  // true, so a plan without deletes passes.
  auto first_delete = std::find_if(ops.begin(), ops.end(), [](const Op& o) { return std::holds_alternative<Del>(o.op); });
  return std::all_of(first_delete, ops.end(), [](const Op& o) { return std::holds_alternative<Del>(o.op); });
}
}  // namespace

TEST(CalendarPlan, EmptyInputsAndOneSidedInputs) {
  EXPECT_TRUE(cal::plan({}, {}).empty());

  // With no existing events, each item becomes an upsert in the order the items were given.
  auto ops = cal::plan({{"a", "A", at(T0)}, {"b", "B", at(T0 + 60)}}, {});
  EXPECT_EQ(ops, (std::vector{cal_upsert("a", "A", at(T0)), cal_upsert("b", "B", at(T0 + 60))}));

  // With no items, every existing event is deleted. Only the ids are checked, not the order of the
  // deletes.
  ops = cal::plan({}, {{"x", "X", at(T0)}, {"y", "Y", at(T0)}});
  ASSERT_EQ(ops.size(), 2u);
  EXPECT_EQ((delete_ids<cal::CalendarOp, cal::CalendarOp::Delete>(ops)), (std::set<std::string>{"x", "y"}));
}

TEST(CalendarPlan, ComparesTitleAndInstantToTheSecond) {
  // Each row: item title and due, existing title and start, whether an upsert is expected.
  struct Row {
    const char* what;
    std::string item_title;
    LocalDateTime due;
    std::string event_title;
    LocalDateTime start;
    bool upsert;
  };
  const Row rows[] = {
      {"same title and second", "Plan", at(T0), "Plan", at(T0), false},
      {"one second off", "Plan", at(T0 + 1), "Plan", at(T0), true},
      {"fraction ignored", "Plan", LocalDateTime{T0, 900'000'000, 0}, "Plan", at(T0), false},
      {"09:00 +08:00 equals 01:00 UTC", "Plan", at(T0, 8 * 3600), "Plan", at(T0, 0), false},
      {"title differs by byte", "Plan", at(T0), "plan", at(T0), true},
  };
  for (const auto& r : rows) {
    // Both sides use the same note id, so each row tests only the comparison and never the add or
    // delete paths.
    auto ops = cal::plan({{"n1", r.item_title, r.due}}, {{"n1", r.event_title, r.start}});
    if (r.upsert)
      EXPECT_EQ(ops, (std::vector{cal_upsert("n1", r.item_title, r.due)})) << r.what;
    else
      EXPECT_TRUE(ops.empty()) << r.what;
  }
}

TEST(CalendarPlan, ItemWithoutDueDeletesItsEventAndDeletesComeLast) {
  // "gone" has no due date but has an event, so it is deleted. "orphan" has no item, so it is
  // deleted. "keep" matches, so it emits nothing. Only "new" is upserted, giving three operations.
  auto ops = cal::plan({{"gone", "G", std::nullopt}, {"new", "N", at(T0)}, {"keep", "K", at(T0)}},
                       {{"gone", "G", at(T0)}, {"orphan", "O", at(T0)}, {"keep", "K", at(T0)}});
  ASSERT_EQ(ops.size(), 3u);
  EXPECT_EQ(ops[0], cal_upsert("new", "N", at(T0)));
  EXPECT_TRUE((deletes_last<cal::CalendarOp, cal::CalendarOp::Delete>(ops)));
  EXPECT_EQ((delete_ids<cal::CalendarOp, cal::CalendarOp::Delete>(ops)), (std::set<std::string>{"gone", "orphan"}));
}

TEST(CalendarPlan, DuplicatesOnEitherSide) {
  // The last existing event of a note id is the one compared; the earlier one takes no part.
  auto ops = cal::plan({{"a", "New", at(T0)}}, {{"a", "Old", at(T0)}, {"a", "New", at(T0)}});
  // Empty because the final existing "a" matches the item. The earlier, different record is
  // neither updated nor deleted.
  EXPECT_TRUE(ops.empty());

  // The first item consumes the record; the second finds none.
  ops = cal::plan({{"a", "A", at(T0)}, {"a", "A", at(T0)}}, {{"a", "A", at(T0)}});
  // The second identical item finds no record left to match, so it is upserted even though it
  // equals the first.
  EXPECT_EQ(ops, (std::vector{cal_upsert("a", "A", at(T0))}));
}

TEST(RemindersPlan, EmptyInputsAndOneSidedInputs) {
  EXPECT_TRUE(rem::plan({}, {}).empty());

  rem::ReminderItem a{"a", "A", at(T0), false};
  rem::ReminderItem b{"b", "B", at(T0), true};
  // A done item with no existing reminder is still a plain upsert carrying its done flag, not a
  // SetDone.
  EXPECT_EQ(rem::plan({a, b}, {}), (std::vector{rem_upsert(a), rem_upsert(b)}));

  auto ops = rem::plan({}, {{"x", "X", at(T0), false}, {"y", "Y", at(T0), true}});
  ASSERT_EQ(ops.size(), 2u);
  EXPECT_EQ((delete_ids<rem::ReminderOp, rem::ReminderOp::Delete>(ops)), (std::set<std::string>{"x", "y"}));
}

TEST(RemindersPlan, ComparesToTheMinuteThenTheDoneFlag) {
  // 09:00:00 local at +08:00 is T0; seconds within one minute are no difference.
  const int64_t nine = T0;
  struct Row {
    const char* what;
    std::string item_title;
    int64_t due;
    bool done;
    std::string rem_title;
    int64_t rem_due;
    bool completed;
    enum { None, Upsert, SetDone } expect;
  };
  const Row rows[] = {
      {"09:00:10 vs 09:00:50", "T", nine + 10, false, "T", nine + 50, false, Row::None},
      {"08:59:59 vs 09:00:00", "T", nine - 1, false, "T", nine, false, Row::Upsert},
      {"title and done differ", "T2", nine, true, "T", nine, false, Row::Upsert},
      {"done differs alone", "T", nine, true, "T", nine, false, Row::SetDone},
      {"undone differs alone", "T", nine, false, "T", nine + 30, true, Row::SetDone},
  };
  for (const auto& r : rows) {
    // The item carries a +08:00 offset and the existing reminder is at UTC with the same instant,
    // so only instants and minutes are compared. T0 is a multiple of 60, so nine+10 and nine+50
    // share a minute while nine-1 falls in the previous one.
    rem::ReminderItem item{"n", r.item_title, at(r.due, 8 * 3600), r.done};
    auto ops = rem::plan({item}, {{"n", r.rem_title, at(r.rem_due), r.completed}});
    switch (r.expect) {
      case Row::None: EXPECT_TRUE(ops.empty()) << r.what; break;
      case Row::Upsert: EXPECT_EQ(ops, (std::vector{rem_upsert(item)})) << r.what; break;
      // SetDone carries the item's done value. In the "undone" row that is false, even though the
      // due times differ by 30 s within the same minute.
      case Row::SetDone: EXPECT_EQ(ops, (std::vector{rem_done("n", r.done)})) << r.what; break;
    }
  }
}

TEST(RemindersPlan, MinutesTruncateTowardZeroBeforeTheEpoch) {
  // -30 s and +30 s both fall in minute 0 when truncating toward zero.
  rem::ReminderItem item{"n", "T", at(-30), false};
  // Integer division gives -30/60 = 0 and 30/60 = 0. Flooring would put -30 in minute -1 and force
  // an upsert.
  EXPECT_TRUE(rem::plan({item}, {{"n", "T", at(30), false}}).empty());
}

TEST(RemindersPlan, MixedPlanKeepsItemOrderAndPutsDeletesLast) {
  rem::ReminderItem up{"up", "Up", at(T0), false};
  rem::ReminderItem fin{"fin", "Fin", at(T0), true};
  rem::ReminderItem nodue{"nodue", "X", std::nullopt, false};
  rem::ReminderItem dup{"fin", "Fin", at(T0), true};
  // Plan traced: "nodue" has a reminder but no due date, so it becomes a delete. "fin" differs
  // only in done, so it becomes SetDone. "up" is new. "dup" reuses the id "fin" after its record
  // was consumed, so it becomes a full upsert. "zzz" has no item, so it becomes a delete. The
  // non-delete operations keep item order, and the two deletes follow them.
  auto ops = rem::plan({nodue, fin, up, dup},
                       {{"zzz", "Z", at(T0), false}, {"fin", "Fin", at(T0), false}, {"nodue", "X", at(T0), false}});
  ASSERT_EQ(ops.size(), 5u);
  EXPECT_EQ(ops[0], rem_done("fin", true));
  EXPECT_EQ(ops[1], rem_upsert(up));
  EXPECT_EQ(ops[2], rem_upsert(dup));
  EXPECT_TRUE((deletes_last<rem::ReminderOp, rem::ReminderOp::Delete>(ops)));
  EXPECT_EQ((delete_ids<rem::ReminderOp, rem::ReminderOp::Delete>(ops)), (std::set<std::string>{"nodue", "zzz"}));
}

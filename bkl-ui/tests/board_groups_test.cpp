/*
 * Checks how board rows are grouped and filtered. today_groups sorts rows into overdue, due,
 * pinned, touched and done. apply_chips and split_board_rows filter and fold those groups, and
 * next_regroup gives the instant a row changes group. The file also covers the local day bounds,
 * title search over collected rows, and the kept RowIndex that answers each typed key. The fixture
 * holds a UTC zone guard and the fixed clock NOW. Rows come from helpers that mark them last
 * touched the day before, so only the fields a case sets decide where they land.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bkl_core/tasks_compat.hpp"
#include "bkl_test/env.hpp"
#include "bkl_test/temp_vault.hpp"
#include "bkl_ui/board/board_groups.hpp"
#include "bkl_ui/board/board_index.hpp"
#include "board_clock.hpp"

namespace {

using namespace bkl_ui::board_window;
using bkl_core::datetime::LocalDateTime;

// NOW is noon UTC, so twelve hours earlier is the start of its day.
constexpr int64_t MIDNIGHT = NOW - 12 * 3600;
constexpr int64_t DAY = 86'400;

LocalDateTime at(int64_t secs, uint32_t nanos = 0) { return LocalDateTime::from_unix_utc(secs, nanos); }

RowSnap row(std::string id) {
  RowSnap r;
  r.id = std::move(id);
  r.title = r.id;
  // Touched before today, a plain row fits no group until a case gives it a due time, a pin or
  // done.
  r.touched = MIDNIGHT - DAY;  // last edited yesterday
  return r;
}
RowSnap due(std::string id, int64_t secs, uint32_t nanos = 0) {
  RowSnap r = row(std::move(id));
  r.due = at(secs, nanos);
  return r;
}

// "group:id,id;group:id" in display order.
std::string shape(const Groups<RowSnap>& groups) {
  std::string out;
  for (const auto& [g, rows] : groups) {
    if (!out.empty()) out += ";";
    out += std::string(label_key(g)) + ":";
    for (size_t i = 0; i < rows.size(); ++i) out += (i ? "," : "") + rows[i].id;
  }
  return out;
}

class BoardGroups : public ::testing::Test {
 protected:
  bkl_test::TzGuard tz{"UTC0"};
  LocalDateTime now = at(NOW);
};

TEST_F(BoardGroups, EachNoteLandsInTheFirstGroupItFits) {
  RowSnap done_overdue = due("done-overdue", NOW - 3600);
  done_overdue.done = true;
  done_overdue.touched = NOW;
  RowSnap pinned_due = due("pinned-due-later", NOW + 3600);
  pinned_due.pinned = true;
  RowSnap pinned = row("pinned");
  pinned.pinned = true;
  RowSnap touched = row("edited-today");
  touched.touched = MIDNIGHT;
  std::vector<RowSnap> rows{due("due-now", NOW),
                            due("due-end-of-day", MIDNIGHT + DAY - 1),
                            due("due-half-second-later", MIDNIGHT + DAY - 1, 500'000'000),
                            done_overdue,
                            pinned_due,
                            pinned,
                            touched,
                            due("due-tomorrow", NOW + DAY),
                            row("old")};
  // due-now is overdue at its own instant. The half-second row falls after end_of_today, which is
  // the last whole second of the day, so like due-tomorrow and old it shows in no group. The done
  // row stays in done though overdue, and the pinned row with a due time sorts into today-due
  // ahead of the later due row.
  EXPECT_EQ(shape(today_groups(rows, now)),
            "today-overdue:due-now;today-due:pinned-due-later,due-end-of-day;today-pinned:pinned;"
            "today-touched:edited-today;today-done:done-overdue");
}

TEST_F(BoardGroups, GroupsSortByDueOrByLatestChangeAndKeepTiesInOrder) {
  std::vector<RowSnap> rows{due("b", NOW - 60), due("a", NOW - 120), due("c", NOW - 60)};
  for (auto [id, t] : {std::pair{"p1", 10}, {"p2", 30}, {"p3", 10}}) {
    RowSnap p = row(id);
    p.pinned = true;
    p.touched = MIDNIGHT - t;
    rows.push_back(p);
  }
  // Overdue sorts by due time ascending (a at -120 s first), with b and c tied at -60 keeping
  // their input order. Pinned puts the latest change first: p1 and p3 at -10 s come before p2 at
  // -30 s, still in input order.
  EXPECT_EQ(shape(today_groups(rows, now)), "today-overdue:a,b,c;today-pinned:p1,p3,p2");
}

TEST_F(BoardGroups, ChipsKeepTheRowsOfTheGroupsTheySelectInChipOrder) {
  RowSnap done = row("done");
  done.done = true;
  RowSnap pinned = row("pinned");
  pinned.pinned = true;
  std::vector<RowSnap> rows{due("over", NOW - 1), due("later", NOW + 60), done, pinned};
  auto ids = [&](std::vector<BoardChip> chips) {
    std::string out;
    for (const auto& r : apply_chips(rows, chips, now)) out += r.id + " ";
    return out;
  };
  // Chip 1 keeps the overdue row, 0 the done one and 2 the row due later. Output follows chip
  // order, a repeated chip repeats its rows, chip 3 keeps none of these four, and no chips keep
  // every row.
  EXPECT_EQ(ids({}), "over later done pinned ");
  EXPECT_EQ(ids({2}), "later ");
  EXPECT_EQ(ids({1, 0}), "over done ");
  EXPECT_EQ(ids({3}), "");
  EXPECT_EQ(ids({0, 0}), "done done ");
}

TEST_F(BoardGroups, OverdueSplitsAtSevenDaysAndDoneAtTheStartOfToday) {
  // 604800 s is exactly seven days: a row that late is still recent, and one second more folds it
  // into older.
  std::vector<BoardRow> overdue{{due("week", NOW - 604'800), {}}, {due("week-and-a-second", NOW - 604'801), {}}};
  auto [recent, older] = split_board_rows(TodayGroup::Overdue, overdue, now);
  ASSERT_EQ(recent.size(), 1u);
  EXPECT_EQ(recent[0]->id, "week");
  ASSERT_EQ(older.size(), 1u);
  EXPECT_EQ(older[0]->id, "week-and-a-second");

  // Ticking an old note done today changes only its done stamp: it counts as older.
  BoardRow ticked{row("ticked-today"), {}};
  ticked.done = true;
  BoardRow edited{row("edited-today"), {}};
  edited.done = true;
  edited.touched = MIDNIGHT;
  std::vector<BoardRow> done{ticked, edited};
  // A done row touched at the start of today counts as recent; the one last touched yesterday is
  // older even though it is done.
  auto [dr, dold] = split_board_rows(TodayGroup::Done, done, now);
  ASSERT_EQ(dr.size(), 1u);
  EXPECT_EQ(dr[0]->id, "edited-today");
  ASSERT_EQ(dold.size(), 1u);

  // The pinned group is never split, so both rows stay recent.
  auto [pr, pold] = split_board_rows(TodayGroup::Pinned, done, now);
  EXPECT_EQ(pr.size(), 2u);
  EXPECT_TRUE(pold.empty());
}

TEST_F(BoardGroups, TimeAloneNextMovesARowAtItsDueTimeOrAWeekAfterIt) {
  constexpr int64_t WEEK = 7 * DAY;
  RowSnap done_ahead = due("done", NOW + 60);
  done_ahead.done = true;
  struct Case {
    const char* what;
    std::vector<RowSnap> rows;
    std::optional<LocalDateTime> next;
  };
  // A row due ahead changes group at its due time. An overdue row folds one nanosecond after seven
  // full days late, so a row due at this instant folds at NOW + a week + 1 ns. Past a week nothing
  // is left to move, and among several rows the earliest instant wins (NOW + 3600 s + 1 ns beats
  // NOW + 3 h).
  const std::vector<Case> cases{
      {"no due time", {row("plain")}, std::nullopt},
      {"done", {done_ahead}, std::nullopt},
      {"due ahead", {due("soon", NOW + 90, 5)}, at(NOW + 90, 5)},
      {"due at this very instant: it is overdue already", {due("now", NOW)}, at(NOW + WEEK, 1)},
      {"overdue less than a week", {due("late", NOW - 10)}, at(NOW - 10 + WEEK, 1)},
      {"overdue more than a week", {due("old", NOW - WEEK - 1)}, std::nullopt},
      {"the earliest of several", {due("later", NOW + 3 * 3600), due("folds", NOW - WEEK + 3600)}, at(NOW + 3600, 1)},
  };
  for (const auto& c : cases) EXPECT_EQ(next_regroup(c.rows, now), c.next) << c.what;

  // At that instant the row is seen moved, and not a nanosecond before.
  auto before = [](LocalDateTime t) {
    if (t.nanos == 0) {
      --t.unix_secs;
      t.nanos = 1'000'000'000;
    }
    --t.nanos;
    return t;
  };
  const std::vector<RowSnap> soon{due("soon", NOW + 90)};
  const auto falls = *next_regroup(soon, now);
  EXPECT_EQ(shape(today_groups(soon, before(falls))), "today-due:soon");
  EXPECT_EQ(shape(today_groups(soon, falls)), "today-overdue:soon");
  const std::vector<BoardRow> late{{due("late", NOW - 10), {}}};
  // The row ten seconds late folds at NOW - 10 + a week + 1 ns: one nanosecond earlier its older
  // part is still empty.
  const auto folds = *next_regroup({late[0]}, now);
  EXPECT_EQ(split_board_rows(TodayGroup::Overdue, late, before(folds)).second.size(), 0u);
  EXPECT_EQ(split_board_rows(TodayGroup::Overdue, late, folds).second.size(), 1u);
}

TEST_F(BoardGroups, DayBoundariesFollowTheLocalZone) {
  bkl_test::TzGuard shanghai{"CST-8"};
  // CST-8 is eight hours ahead of UTC, so the local day starts eight hours before the UTC midnight
  // and ends one second short of a day later.
  LocalDateTime local = LocalDateTime::from_unix_local(NOW);  // 20:00 in Shanghai
  EXPECT_EQ(start_of_today(local).unix_secs, MIDNIGHT - 8 * 3600);
  EXPECT_EQ(end_of_today(local).unix_secs, MIDNIGHT - 8 * 3600 + DAY - 1);
}

TEST_F(BoardGroups, ADayWithoutLocalMidnightStartsNow) {
  // Clocks go forward at 00:00 on the third Sunday of October (2026-10-18): that midnight
  // never happens.
  bkl_test::TzGuard gap{"BRT3BRST,M10.3.0/0,M2.3.0/0"};
  const int64_t ten_am = 1'792'324'800;  // 2026-10-18 10:00 at -02:00
  // In this zone the local day has no midnight, and its start falls back to the current instant
  // itself. A row touched one second earlier is therefore not touched today, while one touched at
  // this second is.
  LocalDateTime local = LocalDateTime::from_unix_local(ten_am);
  ASSERT_EQ(local.civil().day, 18u);
  ASSERT_EQ(local.civil().hour, 10u);
  EXPECT_EQ(start_of_today(local), local);

  RowSnap a_second_ago = row("a-second-ago");
  a_second_ago.touched = ten_am - 1;
  RowSnap this_second = row("this-second");
  this_second.touched = ten_am;
  EXPECT_EQ(shape(today_groups({a_second_ago, this_second}, local)), "today-touched:this-second");
}

TEST_F(BoardGroups, SearchMatchesTitlesOnly) {
  std::vector<RowSnap> rows{row("apples"), row("pears")};
  // A query of only spaces keeps every row, and matching ignores case, so "PEAR" finds "pears".
  EXPECT_EQ(search_rows(rows, "   ", now).size(), 2u);
  auto hit = search_rows(rows, "PEAR", now);
  ASSERT_EQ(hit.size(), 1u);
  EXPECT_EQ(hit[0].id, "pears");

  // A word only the body holds finds nothing: rows carry no body.
  bkl_test::TempVault v;
  v.write("n.md", bkl_test::note_file("n1", "Groceries", "buy kumquats"));
  auto board = bkl_ui::state::BoardState::create(v.path);
  ASSERT_TRUE(board.reload());
  auto collected = collect_rows(board, std::nullopt);
  ASSERT_EQ(collected.size(), 1u);
  EXPECT_TRUE(search_rows(collected, "kumquats", now).empty());
  EXPECT_EQ(search_rows(collected, "grocer", now).size(), 1u);
}

TEST_F(BoardGroups, CollectingWithAFilterKeepsOnlyNotesOfThatList) {
  bkl_test::TempVault v;
  v.write("a.md", bkl_test::note_file("in1", "Inbox note"));
  v.write("Work/b.md", bkl_test::note_file("w1", "Work note"));
  // The front matter has an unclosed bracket. The note is still collected, flagged parse_failed,
  // which is the one damaged row among four below.
  v.write("c.md", "---\nid: bad\ntitle: [unclosed\n---\nbody\n");
  auto board = bkl_ui::state::BoardState::create(v.path);
  ASSERT_TRUE(board.reload());
  // A note whose path the board does not know is never shown under a filter.
  board.notes_by_id.emplace("ghost", bkl_core::model::Note{.id = "ghost", .title = "Ghost"});

  auto ids = [](std::vector<RowSnap> rows) {
    std::vector<std::string> out;
    for (auto& r : rows) out.push_back(r.id);
    std::sort(out.begin(), out.end());
    return out;
  };
  // "Work" keeps only the note under Work/. The empty name is the inbox at the vault root, holding
  // a.md and the damaged c.md. With no filter all four come back, ghost included.
  EXPECT_EQ(ids(collect_rows(board, std::string("Work"))), std::vector<std::string>{"w1"});
  auto inbox = collect_rows(board, std::string(""));
  EXPECT_EQ(inbox.size(), 2u);
  for (const auto& r : inbox) EXPECT_NE(r.id, "ghost");
  auto all = collect_rows(board, std::nullopt);
  EXPECT_EQ(all.size(), 4u);
  size_t damaged = std::count_if(all.begin(), all.end(), [](const RowSnap& r) { return r.parse_failed; });
  EXPECT_EQ(damaged, 1u);
}

TEST_F(BoardGroups, RowSnapsDropTaskMarkersAndCountOnlyTitleAndBodyChanges) {
  bkl_core::model::Note n;
  n.id = "x";
  n.title = "Call mum 🔁 daily";
  n.stamps.title = 100;
  n.stamps.body = 200;
  n.stamps.done = 900;
  n.stamps.due = 800;
  RowSnap r = row_snap_of(n);
  EXPECT_EQ(r.title, bkl_core::tasks_compat::strip_tasks_markers(n.title));
  // Only the title and body stamps count (200 here); the later done and due stamps leave touched
  // alone.
  EXPECT_EQ(r.touched, 200);
}

}  // namespace

// The kept index answers each key of a typing session with the rows a search over every note
// gives, looks only among the last matches while the text grows, and takes in changed notes.
TEST_F(BoardGroups, TheKeptIndexFindsWhatAFullSearchFinds) {
  // The vault path does not exist, and the board is never reloaded: the test fills its maps
  // directly.
  auto board = bkl_ui::state::BoardState::create("/nonexistent-index-vault");
  auto add = [&](std::string id, std::string title, std::optional<int64_t> due_at = std::nullopt) {
    bkl_core::model::Note n{.id = id, .title = std::move(title)};
    if (due_at) n.due = at(*due_at);
    board.paths_by_id[id] = id + ".md";
    board.notes_by_id[id] = std::move(n);
  };
  add("a", "plan trip");
  add("b", "Plan 12", NOW + 3600);
  add("c", "due:tod list");
  add("d", "review plan", NOW + 3 * DAY);
  add("e", "groceries");
  RowIndex index;
  auto ids = [](const std::vector<RowSnap>& rows) {
    std::string out;
    for (const auto& r : rows) out += r.id;
    std::sort(out.begin(), out.end());
    return out;
  };
  struct Key {
    const char* text;
    bool narrowed;  // looked only among the last matches
  };
  // narrowed marks a key whose search is checked to look only among the previous key's matches.
  // Going back from "plan 1" to "plan", clearing, typing a partial due keyword and completing it
  // into the due:today filter all scan every note again. Adding " p" after the filter narrows once
  // more.
  const Key keys[] = {{"p", false},  {"pl", true},       {"plan", true},      {"plan 1", true},   {"plan", false},
                      {"", false},   {"due:tod", false}, {"due:today", false}, {"due:today p", true}, {"grocer", false}};
  for (const auto& k : keys) {
    // The first keys may come before the worker folded the titles, the later ones after.
    refresh_rows(index, board, &board, std::nullopt);
    // Waits for the background folding of titles at the first "plan", so the earlier keys run
    // before the folded forms exist and the later ones after.
    if (k.text == std::string_view("plan") && index.folding.valid()) index.folding.wait();
    // looked_at is compared with the number of matches kept before this key's search.
    const size_t last = index.matched.size();
    auto got = search_index(index, k.text, now);
    EXPECT_EQ(ids(got), ids(search_rows(collect_rows(board, std::nullopt), k.text, now))) << k.text;
    EXPECT_EQ(index.looked_at, k.narrowed ? last : board.notes_by_id.size()) << k.text;
  }
  EXPECT_EQ(index.forms.size(), board.notes_by_id.size());

  // The grouped matches are named with their lists; the inbox and a note the board cannot place
  // give the empty name.
  board.paths_by_id["d"] = "Work/d.md";
  board.paths_by_id["a"] = "a.md";
  std::vector<std::string> named;
  for (const auto& [group, rows] : name_groups(Groups<RowSnap>{{TodayGroup::Pinned, search_index(index, "plan", now)}},
                                               [&](std::string_view id) { return board.board_of(id); })) {
    for (const auto& r : rows) named.push_back(r.id + "=" + r.list_name);
  }
  std::sort(named.begin(), named.end());
  EXPECT_EQ(named, (std::vector<std::string>{"a=", "b=", "d=Work"}));

  // A change that keeps every title keeps the folded forms; a changed title is found once the
  // board's generation moved on.
  board.notes_by_id["a"].pinned = true;
  // Bumping the generation makes refresh_rows look again. With every title unchanged no new
  // folding starts, and the search still finds a, b and d.
  ++board.generation;
  ASSERT_TRUE(refresh_rows(index, board, &board, std::nullopt));
  EXPECT_FALSE(index.folding.valid());
  EXPECT_EQ(ids(search_index(index, "plan", now)), "abd");
  board.notes_by_id["e"].title = "grocery plan";
  ++board.generation;
  refresh_rows(index, board, &board, std::nullopt);
  EXPECT_EQ(ids(search_index(index, "plan", now)), "abde");
  // A due filter's matches hold only for the time they were sought at.
  EXPECT_EQ(ids(search_index(index, "due:today", now)), "b");
  // b is due an hour after NOW, which is today at NOW but past by a day later, so the same filter
  // then finds nothing.
  EXPECT_EQ(ids(search_index(index, "due:today", at(NOW + DAY))), "");
}

// An untitled note is shown by the start of its text: the first line with words, without its
// block marker, cut at a word when long; none when the text has no words either.
TEST(BoardRows, UntitledNotesShowTheirFirstWords) {
  using bkl_ui::board_window::first_words;
  struct Case {
    const char* body;
    const char* want;
  };
  // Heading, task-box, quote and numbered-list markers are dropped, but a hash with no space after
  // it stays as text. The long line is cut at a word with an ellipsis, and the run of wide
  // characters without spaces is cut with one too.
  const Case cases[] = {
      {"", ""},
      {"\n  \n\t\n", ""},
      {"\n\nbuy milk\nand eggs\n", "buy milk"},
      {"## Monday\n", "Monday"},
      {"- [ ] call the plumber\n", "call the plumber"},
      {"- [x] done already", "done already"},
      {"> quoted line", "quoted line"},
      {"12. twelfth step", "twelfth step"},
      {"#hashtag is text", "#hashtag is text"},
      {"Remember to water the plants on the balcony and the ones in the kitchen before leaving",
       "Remember to water the plants on the balcony and the ones in\u2026"},
      {"\u4e2d\u6587\u4e2d\u6587\u4e2d\u6587\u4e2d\u6587\u4e2d\u6587\u4e2d\u6587\u4e2d\u6587\u4e2d\u6587\u4e2d\u6587"
       "\u4e2d\u6587\u4e2d\u6587",
       "\u4e2d\u6587\u4e2d\u6587\u4e2d\u6587\u4e2d\u6587\u4e2d\u6587\u4e2d\u6587\u4e2d\u6587\u4e2d\u6587\u4e2d\u6587"
       "\u4e2d\u6587\u2026"},
  };
  for (const auto& c : cases) EXPECT_EQ(first_words(c.body), c.want) << c.body;
  bkl_core::model::Note n;
  n.id = "u1";
  // A title of only a task marker and its date shows as the body's first words.
  n.title = "\U0001F4C5 2026-12-14";
  n.body = "pack the tent\n";
  EXPECT_EQ(row_snap_of(n).title, "pack the tent");
}

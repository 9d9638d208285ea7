/*
 * Turns notes into row snapshots and sorts them for the board. collect_rows copies each note of
 * the shown list into a RowSnap, and search_rows and apply_chips narrow those rows. today_groups
 * puts each row in at most one of the five groups, in display order, and name_groups adds each
 * row's list name. next_regroup tells the caller when time alone would change that grouping, and
 * split_board_rows divides the overdue and done groups into recent and older rows. Every function
 * works on the values passed in, so nothing is kept between calls.
 */
#include "bkl_core/unicode.hpp"
#include "bkl_ui/board/board_groups.hpp"

#include <algorithm>

#include "bkl_core/search.hpp"
#include "bkl_core/tasks_compat.hpp"

namespace bkl_ui::board_window {

namespace dt = bkl_core::datetime;

namespace {

// Seven days of 86 400 s, shared by next_regroup and split_board_rows, so the instant next_regroup
// reports is the one at which split_board_rows moves an overdue row to the older side.
constexpr int64_t WEEK_SECS = 604'800;

// The instant of a wall-clock time on now's local date; now when it names none or two.
LocalDateTime on_today_at(const LocalDateTime& now, unsigned h, unsigned m, unsigned s) {
  // Only the clock fields of now's civil date are replaced; the zone then decides the instant, and
  // a skipped or repeated local time gives a non-Single kind.
  dt::Civil c = now.civil();
  c.hour = h;
  c.minute = m;
  c.second = s;
  c.nanos = 0;
  auto r = dt::LocalZone::resolve(c);
  if (r.kind != dt::LocalResolution::Kind::Single) return now;
  return r.earliest;
}

// a not after b, written as "b is not before a" so that equal instants count.
bool at_or_before(const LocalDateTime& a, const LocalDateTime& b) { return !b.before(a); }

}  // namespace

std::string_view label_key(TodayGroup g) {
  switch (g) {
    case TodayGroup::Overdue: return "today-overdue";
    case TodayGroup::Due: return "today-due";
    case TodayGroup::Pinned: return "today-pinned";
    case TodayGroup::Touched: return "today-touched";
    case TodayGroup::Done: return "today-done";
  }
  // Reached only by a value outside the five enumerators.
  return "today-done";
}

LocalDateTime start_of_today(const LocalDateTime& now) { return on_today_at(now, 0, 0, 0); }
LocalDateTime end_of_today(const LocalDateTime& now) { return on_today_at(now, 23, 59, 59); }

std::string first_words(std::string_view body) {
  constexpr size_t MAX = 60;
  auto trim = [](std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
  };
  size_t start = 0;
  // The `<=` lets a final empty line after a trailing newline be read; start then passes size and
  // the loop ends. An empty body runs once, skips its empty line and returns "".
  while (start <= body.size()) {
    size_t end = body.find('\n', start);
    if (end == std::string_view::npos) end = body.size();
    std::string_view line = trim(body.substr(start, end - start));
    start = end + 1;
    // The block's marker is not part of its words.
    size_t hashes = 0;
    while (hashes < line.size() && line[hashes] == '#') ++hashes;
    // A heading marker is dropped only when a space follows, so "## Plan" gives "Plan" but "#tag"
    // stays as it is.
    if (hashes > 0 && hashes < line.size() && line[hashes] == ' ') line.remove_prefix(hashes + 1);
    if (line.starts_with("> ")) line.remove_prefix(2);
    // The markers are stripped in a fixed order, so "> - [x] Buy milk" gives "Buy milk".
    if (line.starts_with("- ") || line.starts_with("* ") || line.starts_with("+ ")) line.remove_prefix(2);
    size_t digits = 0;
    while (digits < line.size() && line[digits] >= '0' && line[digits] <= '9') ++digits;
    // "12. Call" gives "Call"; digits without a following ". ", as in "2024 plans", stay.
    if (digits > 0 && line.substr(digits).starts_with(". ")) line.remove_prefix(digits + 2);
    for (std::string_view box : {"[ ] ", "[x] ", "[X] "}) {
      if (line.starts_with(box)) line.remove_prefix(box.size());
    }
    line = trim(line);
    if (line.empty()) continue;
    // MAX counts bytes, not characters.
    if (line.size() <= MAX) return std::string(line);
    // Cut at a code point, then back to the last blank when there is one.
    size_t cut = MAX;
    while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
    size_t blank = line.substr(0, cut).rfind(' ');
    // A blank is used only past byte 20, so a long first word still leaves a useful prefix; a
    // blank at byte 15 is ignored and the cut stays at the code point.
    if (blank != std::string_view::npos && blank > MAX / 3) cut = blank;
    return std::string(trim(line.substr(0, cut))) + "\u2026";
  }
  return {};
}

std::string shown_title(const bkl_core::model::Note& note) {
  std::string title(bkl_core::tasks_compat::strip_tasks_markers(note.title));
  // A note without a title is shown by the start of its text, not as a blank row.
  if (title.empty()) title = first_words(note.body);
  return title;
}

RowSnap row_snap_of(const bkl_core::model::Note& note) {
  RowSnap r;
  r.id = note.id;
  r.title = shown_title(note);
  r.repeat = note.repeat;
  r.due = note.due;
  r.touched = std::max(note.stamps.title, note.stamps.body);
  r.done = note.done.has_value();
  r.pinned = note.pinned;
  return r;
}

// With a filter set, a note for which board_of gives no list is skipped.
std::vector<RowSnap> collect_rows(const bkl_ui::state::BoardState& board, const std::optional<std::string>& filter) {
  std::vector<RowSnap> rows;
  rows.reserve(board.notes_by_id.size());
  for (const auto& [id, note] : board.notes_by_id) {
    if (filter) {
      auto list = board.board_of(id);
      if (!list || *list != *filter) continue;
    }
    RowSnap r = row_snap_of(note);
    r.parse_failed = board.parse_failed.contains(id);
    rows.push_back(std::move(r));
  }
  return rows;
}

std::vector<RowSnap> search_rows(std::vector<RowSnap> rows, std::string_view search, const LocalDateTime& now) {
  // Search text of spaces or tabs alone returns the rows unchanged.
  if (bkl_core::unicode::trim_ascii(search).empty()) return rows;
  std::erase_if(rows, [&](const RowSnap& r) { return !bkl_core::search::match_query(r.title, r.due, search, now); });
  return rows;
}

template <class Row>
std::vector<Row> apply_chips(std::vector<Row> rows, const std::vector<BoardChip>& chips, const LocalDateTime& now) {
  // Without chips the rows are returned as they are, including those today_groups would drop; with
  // chips only grouped rows can survive.
  if (chips.empty()) return rows;
  auto groups = today_groups(std::move(rows), now);
  std::vector<Row> out;
  // Chips append their group's rows in chip order, so a chip listed twice adds its rows twice.
  // Values other than 0–2 add nothing.
  for (BoardChip chip : chips) {
    std::optional<TodayGroup> want;
    if (chip == 0) want = TodayGroup::Done;
    if (chip == 1) want = TodayGroup::Overdue;
    if (chip == 2) want = TodayGroup::Due;
    if (!want) continue;
    for (const auto& [g, rs] : groups) {
      if (g != *want) continue;
      out.insert(out.end(), rs.begin(), rs.end());
      // today_groups emits each group at most once, so the first match is the only one.
      break;
    }
  }
  return out;
}

template <class Row>
Groups<Row> today_groups(std::vector<Row> rows, const LocalDateTime& now) {
  const LocalDateTime end = end_of_today(now);
  const int64_t start = start_of_today(now).unix_secs;
  // Indexed by the TodayGroup value, which is also the display order.
  std::vector<Row> by[5];
  for (auto& r : rows) {
    TodayGroup g;
    // The checks run in priority order, so each row lands in exactly one group or none. A pinned
    // note due later today goes to Due, not Pinned. A note that is not done, has no due time by
    // 23:59:59, is not pinned and was untouched since midnight is dropped.
    if (r.done) {
      g = TodayGroup::Done;
    } else if (r.due && at_or_before(*r.due, now)) {
      g = TodayGroup::Overdue;
    } else if (r.due && at_or_before(*r.due, end)) {
      g = TodayGroup::Due;
    } else if (r.pinned) {
      g = TodayGroup::Pinned;
    } else if (r.touched >= start) {
      g = TodayGroup::Touched;
    } else {
      continue;
    }
    by[size_t(g)].push_back(std::move(r));
  }
  auto by_due = [](const Row& a, const Row& b) {
    // A row without a due time sorts first. Stable sorting keeps collection order among equal
    // keys.
    if (!a.due || !b.due) return !a.due && b.due;
    return a.due->before(*b.due);
  };
  auto by_touched = [](const Row& a, const Row& b) { return a.touched > b.touched; };
  Groups<Row> out;
  for (size_t i = 0; i < 5; ++i) {
    if (by[i].empty()) continue;
    // Indices 0 and 1 are Overdue and Due, which sort by earliest due time; the other groups show
    // the most recently touched row first.
    if (i <= 1) {
      std::stable_sort(by[i].begin(), by[i].end(), by_due);
    } else {
      std::stable_sort(by[i].begin(), by[i].end(), by_touched);
    }
    // Empty groups are left out, so the result holds between zero and five entries.
    out.emplace_back(TodayGroup(i), std::move(by[i]));
  }
  return out;
}

// The templates are defined only in this file, so these two row types are the only ones other
// files can use.
template std::vector<RowSnap> apply_chips(std::vector<RowSnap>, const std::vector<BoardChip>&, const LocalDateTime&);
template std::vector<BoardRow> apply_chips(std::vector<BoardRow>, const std::vector<BoardChip>&, const LocalDateTime&);
template Groups<RowSnap> today_groups(std::vector<RowSnap>, const LocalDateTime&);
template Groups<BoardRow> today_groups(std::vector<BoardRow>, const LocalDateTime&);

Groups<BoardRow> name_groups(Groups<RowSnap> groups,
                             const std::function<std::optional<std::string>(std::string_view)>& board_of) {
  Groups<BoardRow> out;
  out.reserve(groups.size());
  for (auto& [g, rows] : groups) {
    std::vector<BoardRow> named;
    named.reserve(rows.size());
    for (auto& r : rows) {
      BoardRow b{std::move(r), {}};
      // A row whose list is unknown gets "".
      b.list_name = board_of(b.id).value_or("");
      named.push_back(std::move(b));
    }
    out.emplace_back(g, std::move(named));
  }
  return out;
}

std::optional<LocalDateTime> next_regroup(const std::vector<RowSnap>& rows, const LocalDateTime& now) {
  std::optional<LocalDateTime> next;
  auto take = [&](const LocalDateTime& at) {
    // Keeps the earliest instant strictly after now; a due time equal to now is already past.
    if (now.before(at) && (!next || at.before(*next))) next = at;
  };
  for (const auto& r : rows) {
    if (r.done || !r.due) continue;
    take(*r.due);
    // Overdue by more than a week: the first nanosecond past it.
    LocalDateTime folds = *r.due;
    folds.unix_secs += WEEK_SECS;
    // One nanosecond past due plus a week. A nanos field of 999 999 999 carries into the seconds,
    // giving 0 ns and one more second.
    if (++folds.nanos == 1'000'000'000) {
      folds.nanos = 0;
      ++folds.unix_secs;
    }
    take(folds);
  }
  return next;
}

std::pair<std::vector<const BoardRow*>, std::vector<const BoardRow*>> split_board_rows(
    TodayGroup group, const std::vector<BoardRow>& rows, const LocalDateTime& now) {
  std::vector<const BoardRow*> recent, older;
  if (group == TodayGroup::Overdue) {
    LocalDateTime cutoff = now;
    cutoff.unix_secs -= WEEK_SECS;
    // Recent when due is at or after now minus a week, that is, overdue by at most seven days. A
    // row without a due time goes to older.
    for (const auto& r : rows) (r.due && !r.due->before(cutoff) ? recent : older).push_back(&r);
  } else if (group == TodayGroup::Done) {
    const int64_t start = start_of_today(now).unix_secs;
    // Done rows touched since local midnight count as recent.
    for (const auto& r : rows) (r.touched >= start ? recent : older).push_back(&r);
  } else {
    // Any other group has no older rows.
    for (const auto& r : rows) recent.push_back(&r);
  }
  return {std::move(recent), std::move(older)};
}

}  // namespace bkl_ui::board_window

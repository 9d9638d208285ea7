#pragma once
// The data side of the board: notes turned into row snapshots, filtered by list, search text and
// filter chips, sorted into the five "today" groups, and the overdue and done groups split into
// recent and older rows. No state: the board pass runs every step again each frame.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bkl_core/datetime.hpp"
#include "bkl_core/model.hpp"
#include "bkl_ui/board/board_handles.hpp"
#include "bkl_ui/state/state_board.hpp"

namespace bkl_ui::board_window {

using bkl_core::datetime::LocalDateTime;

// What the board needs of one note, copied once per frame.
// The first words of a note's text, for a note that has no title: the first line with text,
// without its Markdown block marker (heading, list item, task box, quote), at most 60 bytes cut
// at a word. Empty when the text has none.
std::string first_words(std::string_view body);
// The name the board gives a note: its title without task markers, else the first words of its
// text. A reminder's notification names the note the same way.
std::string shown_title(const bkl_core::model::Note& note);

struct RowSnap {
  std::string id{};
  std::string title{};  // task markers removed
  std::optional<std::string> repeat{};
  std::optional<LocalDateTime> due{};
  int64_t touched{0};  // the later of the title and body stamps
  bool done{false};
  bool pinned{false};
  bool parse_failed{false};
  bool operator==(const RowSnap&) const = default;
};

struct BoardRow : RowSnap {
  std::string list_name{};  // "" for the inbox or an unknown list
  bool operator==(const BoardRow&) const = default;
};

// The value is also the display order.
enum class TodayGroup : uint8_t { Overdue = 0, Due = 1, Pinned = 2, Touched = 3, Done = 4 };

// "today-overdue", "today-due", "today-pinned", "today-touched", "today-done".
std::string_view label_key(TodayGroup g);

template <class Row>
using Groups = std::vector<std::pair<TodayGroup, std::vector<Row>>>;

// Local midnight and 23:59:59.000 of now's date as instants; now itself on a day when that
// local time is skipped or repeated by a clock change.
LocalDateTime start_of_today(const LocalDateTime& now);
LocalDateTime end_of_today(const LocalDateTime& now);

RowSnap row_snap_of(const bkl_core::model::Note& note);

// Every note of the board (with a filter, only those whose list is the filter), parse failures
// marked. The caller holds the board-state lock.
std::vector<RowSnap> collect_rows(const bkl_ui::state::BoardState& board, const std::optional<std::string>& filter);
// The rows whose title (and due time, for "due:" queries) match; spaces alone filter nothing.
std::vector<RowSnap> search_rows(std::vector<RowSnap> rows, std::string_view search, const LocalDateTime& now);
// The rows of the groups the chips select, in chip order; no chips keeps every row.
// For RowSnap and BoardRow rows.
template <class Row = RowSnap>
std::vector<Row> apply_chips(std::vector<Row> rows, const std::vector<BoardChip>& chips, const LocalDateTime& now);
template <class Row = RowSnap>
Groups<Row> today_groups(std::vector<Row> rows, const LocalDateTime& now);
// Each row with its list name; `board_of` is asked once per row (the caller locks per call).
Groups<BoardRow> name_groups(Groups<RowSnap> groups,
                             const std::function<std::optional<std::string>(std::string_view)>& board_of);

// The first instant after `now` at which time alone moves a row that is not done: its due time
// (it falls overdue) or a week after it (it folds among the older overdue rows). None when no
// such instant lies ahead.
std::optional<LocalDateTime> next_regroup(const std::vector<RowSnap>& rows, const LocalDateTime& now);

// Recent rows first, then older: overdue by more than 7 days, done before today.
std::pair<std::vector<const BoardRow*>, std::vector<const BoardRow*>> split_board_rows(
    TodayGroup group, const std::vector<BoardRow>& rows, const LocalDateTime& now);

}  // namespace bkl_ui::board_window

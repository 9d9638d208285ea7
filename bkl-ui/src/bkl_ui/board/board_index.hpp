#pragma once
// The board's rows kept between frames: the snapshots of the shown list's notes, collected again
// only when the notes or the list change, and the last search's matches among them. A key that
// adds to the search text looks only among the last matches when that is sure to give the same
// rows (see bkl_core::search::narrows); otherwise it looks through every snapshot again.
#include <cstdint>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bkl_core/search.hpp"
#include "bkl_ui/board/board_groups.hpp"

namespace bkl_ui::board_window {

struct RowIndex {
  // What the snapshots were collected from; the record's address tells a switched vault apart.
  struct Source {
    const void* board{};
    std::string root{};
    uint64_t generation{0};
    std::optional<std::string> filter{};
    bool operator==(const Source&) const = default;
  };
  std::optional<Source> source{};
  std::vector<RowSnap> rows{};
  // The titles' folded forms, one a row once the worker has folded them (empty before); until
  // then a search asks the shared cache for each title.
  std::vector<bkl_core::search::Forms> forms{};
  std::future<std::vector<bkl_core::search::Forms>> folding{};
  // The last search: its text, the time it ran at and the positions of its matches in `rows`.
  std::optional<std::string> query{};
  LocalDateTime query_now{};
  std::vector<uint32_t> matched{};
  // How many snapshots the last search looked at (for tests and benchmarks).
  size_t looked_at{0};
};

// Collects the snapshots again when the board, its generation or the list filter changed since
// the last call, and has their titles folded on a worker; true when it did. The caller holds the
// board-state lock.
bool refresh_rows(RowIndex& index, const bkl_ui::state::BoardState& board, const void* board_id,
                  const std::optional<std::string>& filter);

// Sets `matched` to the snapshots that match the search text at `now`, in collection order:
// the same rows as search_rows over every snapshot.
void find_matches(RowIndex& index, std::string_view search, const LocalDateTime& now);
// The board's search step: find_matches, then copies of the matched snapshots.
std::vector<RowSnap> search_index(RowIndex& index, std::string_view search, const LocalDateTime& now);

}  // namespace bkl_ui::board_window

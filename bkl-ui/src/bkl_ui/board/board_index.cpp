#include "bkl_ui/board/board_index.hpp"

#include "bkl_core/search.hpp"

namespace bkl_ui::board_window {

bool refresh_rows(RowIndex& index, const bkl_ui::state::BoardState& board, const void* board_id,
                  const std::optional<std::string>& filter) {
  RowIndex::Source src{board_id, board.vault_root.native(), board.generation, filter};
  if (index.source == src) return false;
  index.rows = collect_rows(board, filter);
  index.source = std::move(src);
  index.query.reset();
  index.matched.clear();
  return true;
}

std::vector<RowSnap> search_index(RowIndex& index, std::string_view search, const LocalDateTime& now) {
  namespace s = bkl_core::search;
  // A search without a due filter finds the same rows at any time; one with a filter only at
  // the same time.
  const bool last_valid = index.query && (index.query_now == now || s::timeless(*index.query));
  if (!(last_valid && *index.query == search)) {
    std::vector<uint32_t> matched;
    auto test = [&](uint32_t i) {
      const RowSnap& r = index.rows[i];
      if (s::match_query(r.title, r.due, search, now)) matched.push_back(i);
    };
    if (last_valid && s::narrows(*index.query, search)) {
      index.looked_at = index.matched.size();
      for (uint32_t i : index.matched) test(i);
    } else {
      index.looked_at = index.rows.size();
      matched.reserve(index.rows.size());
      for (uint32_t i = 0; i < index.rows.size(); ++i) test(i);
    }
    index.matched = std::move(matched);
    index.query = std::string(search);
  }
  index.query_now = now;
  std::vector<RowSnap> out;
  out.reserve(index.matched.size());
  for (uint32_t i : index.matched) out.push_back(index.rows[i]);
  return out;
}

}  // namespace bkl_ui::board_window

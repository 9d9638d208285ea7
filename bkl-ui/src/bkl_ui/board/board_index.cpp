#include "bkl_ui/board/board_index.hpp"

#include <algorithm>

#include "bkl_core/search.hpp"

namespace bkl_ui::board_window {

bool refresh_rows(RowIndex& index, const bkl_ui::state::BoardState& board, const void* board_id,
                  const std::optional<std::string>& filter) {
  RowIndex::Source src{board_id, board.vault_root.native(), board.generation, filter};
  if (index.source == src) return false;
  auto rows = collect_rows(board, filter);
  // A change that left every title as it was (a pin, a tick, a due time) keeps the folded forms,
  // or the fold still under way: both are of the titles in this order.
  const bool same_titles = (!index.forms.empty() || index.folding.valid()) && rows.size() == index.rows.size() &&
                           std::equal(rows.begin(), rows.end(), index.rows.begin(),
                                      [](const RowSnap& a, const RowSnap& b) { return a.title == b.title; });
  index.rows = std::move(rows);
  index.source = std::move(src);
  index.query.reset();
  index.matched.clear();
  if (same_titles) return true;
  index.forms.clear();
  std::vector<std::string> titles;
  titles.reserve(index.rows.size());
  for (const auto& r : index.rows) titles.push_back(r.title);
  index.folding = bkl_core::search::fold_all(std::move(titles));
  return true;
}

void find_matches(RowIndex& index, std::string_view search, const LocalDateTime& now) {
  namespace s = bkl_core::search;
  if (index.folding.valid() && index.folding.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
    auto forms = index.folding.get();
    if (forms.size() == index.rows.size()) index.forms = std::move(forms);
  }
  const bool folded = !index.forms.empty();
  // A search without a due filter finds the same rows at any time; one with a filter only at
  // the same time.
  const bool last_valid = index.query && (index.query_now == now || s::timeless(*index.query));
  if (!(last_valid && *index.query == search)) {
    std::vector<uint32_t> matched;
    auto test = [&](uint32_t i) {
      const RowSnap& r = index.rows[i];
      const bool hit = folded ? s::match_forms(index.forms[i], r.due, search, now)
                              : s::match_query(r.title, r.due, search, now);
      if (hit) matched.push_back(i);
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
}

std::vector<RowSnap> search_index(RowIndex& index, std::string_view search, const LocalDateTime& now) {
  find_matches(index, search, now);
  std::vector<RowSnap> out;
  out.reserve(index.matched.size());
  for (uint32_t i : index.matched) out.push_back(index.rows[i]);
  return out;
}

}  // namespace bkl_ui::board_window

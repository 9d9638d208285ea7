#pragma once
// Matching one note against the board's search text: an optional due-date filter token and a
// phrase compared without regard to letter case or Traditional/Simplified Chinese, with a
// pinyin fallback for ASCII phrases.
#include <optional>
#include <string>
#include <string_view>

#include "bkl_core/datetime.hpp"

namespace bkl_core::search {

using datetime::LocalDateTime;

enum class DueFilter { Today, Tomorrow, Week, Overdue };

// True when the note with this text and optional due time matches the query at `now`.
// Safe to call from any thread; folded forms of note texts are cached, so repeated searches
// over the same notes (one per keystroke) stay cheap.
bool match_query(std::string_view text, const std::optional<LocalDateTime>& due, std::string_view query,
                 const LocalDateTime& now);

// The search text pre-filled by the test probe "BKL_SEARCH_TEXT", when it is set.
std::optional<std::string> prefill_from_probe();

// Exposed for tests: the pinyin spelling of a text and its initials.
struct Pinyin {
  std::string full;
  std::string initials;
};
Pinyin pinyin_of(std::string_view text);
// Exposed for tests: the text converted from Traditional to Simplified Chinese and lower-cased.
std::string fold(std::string_view text);

}  // namespace bkl_core::search

#pragma once
// Matching one note against the board's search text: an optional due-date filter token and a
// phrase compared without regard to letter case or Traditional/Simplified Chinese, with a
// pinyin fallback for ASCII phrases.
#include <cstddef>
#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bkl_core/datetime.hpp"

namespace bkl_core::search {

using datetime::LocalDateTime;

enum class DueFilter { Today, Tomorrow, Week, Overdue };

// True when the note with this text and optional due time matches the query at `now`.
// Safe to call from any thread; folded forms of note texts are cached, so repeated searches
// over the same notes (one per keystroke) stay cheap.
bool match_query(std::string_view text, const std::optional<LocalDateTime>& due, std::string_view query,
                 const LocalDateTime& now);

// True when every note that matches `to` also matches `from` at the same `now`: the matches of
// `to` can then be sought among those of `from` alone, as when a character is added to a word.
// A due keyword still being typed ("due:tod") is text, not a filter, so it never narrows into
// the whole keyword ("due:today").
bool narrows(std::string_view from, std::string_view to);

// True when the query has no due filter: its matches are then the same at every `now`.
bool timeless(std::string_view query);

// Creates the ICU transliterators on a worker thread ("bkl-search-warm") so that the first
// keystroke in the board does not wait for them; the board calls it once, when its panel first
// opens, so a run that never opens the board never pays for them.
// The future is ready once they exist; nobody needs to wait for it (a search that comes
// first simply waits for the worker).
std::shared_future<void> warm_up();

// The forms of one text a search compares: folded (lower case, Simplified Chinese), its pinyin
// spelling and its initials. A caller that searches the same texts key after key (the board's
// rows) keeps them, and compares without a lookup or a lock.
struct Forms {
  std::string folded{};
  std::string full{};
  std::string initials{};
};

// The forms of these texts, in order, folded on a worker thread ("bkl-search-fold") a few
// hundred at a time so that a search on the main thread never waits long for the cache; they
// also enter the cache. Ready once every text is folded; an empty list when no worker could
// be started.
std::future<std::vector<Forms>> fold_all(std::vector<std::string> texts);

// match_query for a text whose forms are already folded.
bool match_forms(const Forms& forms, const std::optional<LocalDateTime>& due, std::string_view query,
                 const LocalDateTime& now);

// Bytes held by the cache of folded forms. Each pass over the notes keeps every text it asked
// for; the cache turns over between passes once it holds more than the floor (32 MiB) and
// more than twice what the last pass used, so it holds at most about four times a pass's
// working set or the floor; in any case a generation turns at 2^20 texts or 1 GiB.
size_t cached_bytes();
// Sets the floor below which the cache never turns over (tests use a small one).
void set_cache_floor(size_t bytes);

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

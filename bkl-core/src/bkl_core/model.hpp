#pragma once
// The note record, its per-field change stamps and fresh identifiers.
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "bkl_core/clock.hpp"
#include "bkl_core/datetime.hpp"

namespace bkl_core::model {

using datetime::LocalDateTime;

// Change times of the stamped fields, in Unix seconds; 0 means never changed.
struct Stamps {
  int64_t title{0};
  int64_t body{0};
  int64_t done{0};
  int64_t due{0};
  bool operator==(const Stamps&) const = default;
};

struct Note {
  std::string id{};
  std::string title{};
  std::string body{};
  std::optional<std::string> color{};
  std::optional<std::string> repeat{};
  std::optional<LocalDateTime> done{};
  std::optional<LocalDateTime> due{};
  Stamps stamps{};
  bool pinned{false};
  bool follow_spaces{false};
  // The file's lines end in CR LF (as its first line does): the header and title are written so,
  // and text the editor gives the body is given CR LF line ends, so that a file written elsewhere
  // keeps its form when one line of it is edited. New notes use LF.
  bool crlf{false};

  // Builds a note from free text: the first line (heading marker removed) is the title, the
  // rest the body; every stamp is set to `now`.
  static Note create(std::string id, std::string text, const LocalDateTime& now);

  // Each sets one stamp to the current wall-clock second (of `now`, for tests and callers
  // that carry their own clock) and changes nothing else.
  void touch_title(const clock::Clock& now = clock::system_clock());
  void touch_body(const clock::Clock& now = clock::system_clock());
  void touch_done(const clock::Clock& now = clock::system_clock());
  void touch_due(const clock::Clock& now = clock::system_clock());

  bool operator==(const Note&) const = default;
};

// The title rule shared with the file reader: splits text at the first line feed and cleans
// the first line (trailing carriage returns, leading white space, a 1-6 '#' heading marker).
struct TitleBody {
  std::string title;
  std::string body;
};
// Whether a leading task box ("- [ ] ", "- [x] ") is taken off the title.
enum class StripTask : uint8_t { No, Yes };
TitleBody split_title_body(std::string_view text, StripTask strip_task);

extern std::atomic<uint64_t> COUNTER;

// Six lowercase hexadecimal digits from the clock's nanoseconds and the counter.
std::string new_id();
// The identifier that `new_id` makes from a clock reading and a counter value.
std::string id_from(uint64_t unix_nanos, uint64_t counter);
// Draws identifiers from `source` until one is not in use: six hexadecimal digits collide easily
// in a large vault, and a clash would let one note shadow another. None after `draws` taken
// draws (a source that keeps giving used ids).
std::optional<std::string> new_id_unused(const std::function<bool(std::string_view)>& in_use,
                                         const std::function<std::string()>& source = new_id, int draws = 1000);

}  // namespace bkl_core::model

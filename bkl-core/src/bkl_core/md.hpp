#pragma once
// The note file: YAML front matter between "---" lines, then the title line and the body.
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "bkl_core/model.hpp"
#include "bkl_core/result.hpp"

namespace bkl_core::md {

using model::Note;

// The header record as read from a file.
struct Frontmatter {
  std::string id{};
  std::optional<model::LocalDateTime> done{};
  std::optional<model::LocalDateTime> due{};
  std::optional<std::string> color{};
  std::optional<std::string> repeat{};
  bool pinned{true};
  bool follow_spaces{false};
  model::Stamps stamps{};
  bool operator==(const Frontmatter&) const = default;
};

// The complete file text of a note. With `crlf` its header and title line end in CR LF; the body
// is written as held.
std::string to_md(const Note& note);
// The text with a carriage return before every line feed that has none.
std::string crlf_lines(std::string_view text);
// Splits the text after the header into title and body (removing "- [ ] "/"- [x] " when asked).
model::TitleBody split(std::string_view content, model::StripTask strip_task);
// Strict reader: fails on an unclosed header or a header that is not a valid Frontmatter.
[[nodiscard]] Result<Note> parse_md(std::string_view text);
// Forgiving reader used everywhere: never fails; the flag is true when the header was present
// but unreadable and the note was salvaged.
std::pair<Note, bool> parse_md_lenient_flagged(std::string_view text);

}  // namespace bkl_core::md

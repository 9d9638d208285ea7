/*
 * Holds the note model: splitting text into a title and body, creating notes with every stamp set,
 * touching single stamps, and making short identifiers from the clock and a shared counter.
 */
#include "model.hpp"

#include <chrono>
#include <fmt/core.h>

#include "clock.hpp"
#include "unicode.hpp"

namespace bkl_core::model {

// Each new_id call takes a distinct value from this counter with fetch_add, even across threads.
std::atomic<uint64_t> COUNTER{0};

namespace {

// "- [ ] ", "- [x] " or "- [X] " at the very first byte.
bool has_task_prefix(std::string_view line) {
  return line.size() >= 6 && line.starts_with("- [") && (line[3] == ' ' || line[3] == 'x' || line[3] == 'X') &&
         line[4] == ']' && line[5] == ' ';
}

std::string clean_title(std::string_view line, StripTask strip_task) {
  while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  // The task box is taken off before leading white space is trimmed, so an indented "  - [ ] x"
  // keeps its box in the title.
  if (strip_task == StripTask::Yes && has_task_prefix(line)) line.remove_prefix(6);
  line = unicode::trim_start(line);
  size_t hashes = 0;
  while (hashes < line.size() && line[hashes] == '#') ++hashes;
  // Example: "## Plan" gives "Plan" and "###" alone gives an empty title. "#tag" and seven hashes
  // keep their text as written.
  if (hashes >= 1 && hashes <= 6) {
    if (hashes == line.size()) return {};
    if (line[hashes] == ' ' || line[hashes] == '\t') return std::string(unicode::trim_start(line.substr(hashes)));
  }
  return std::string(line);
}

}  // namespace

TitleBody split_title_body(std::string_view text, StripTask strip_task) {
  size_t lf = text.find('\n');
  // With no line feed the whole text is the title and the body is empty.
  if (lf == std::string_view::npos) return {clean_title(text, strip_task), {}};
  return {clean_title(text.substr(0, lf), strip_task), std::string(text.substr(lf + 1))};
}

Note Note::create(std::string id, std::string text, const LocalDateTime& now) {
  Note n;
  n.id = std::move(id);
  auto tb = split_title_body(text, StripTask::No);
  n.title = std::move(tb.title);
  n.body = std::move(tb.body);
  n.stamps = Stamps{now.unix_secs, now.unix_secs, now.unix_secs, now.unix_secs};
  return n;
}

// The instant's seconds, so the machine's time zone does not affect the stamp.
void Note::touch_title(const clock::Clock& now) { stamps.title = now().unix_secs; }
void Note::touch_body(const clock::Clock& now) { stamps.body = now().unix_secs; }
void Note::touch_done(const clock::Clock& now) { stamps.done = now().unix_secs; }
void Note::touch_due(const clock::Clock& now) { stamps.due = now().unix_secs; }

std::string id_from(uint64_t unix_nanos, uint64_t counter) {
  // Example: nanos 0x1234567 and counter 1 give 0x1334567, masked to "334567". Only the counter's
  // low four bits reach the 24 kept bits.
  return fmt::format("{:06x}", (unix_nanos ^ (counter << 20)) & 0xFFFFFF);
}

std::string new_id() {
  uint64_t c = COUNTER.fetch_add(1, std::memory_order_seq_cst);
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                std::chrono::system_clock::now().time_since_epoch())
                .count();
  return id_from(static_cast<uint64_t>(ns), c);
}

std::optional<std::string> new_id_unused(const std::function<bool(std::string_view)>& in_use,
                                         const std::function<std::string()>& source, int draws) {
  // A draws value of zero or less returns none without calling source.
  for (int draw = 0; draw < draws; ++draw) {
    std::string id = source();
    if (!in_use(id)) return id;
  }
  return std::nullopt;
}

}  // namespace bkl_core::model

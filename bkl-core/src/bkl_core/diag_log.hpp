#pragma once
// The diagnostic file log: "app.log" in the configuration root's "logs" folder, rotated into
// three older generations. It never fails outward.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace bkl_core::diag_log {

constexpr uint64_t LIMIT = 1'048'576;

// The log folder, computed once per process on first use.
const std::filesystem::path& log_dir();

void diag_write(std::string_view level, std::string_view message);
// The line on standard error and in the log, at that level.
void say(std::string_view level, std::string_view line);
void diag_write_to_with(const std::filesystem::path& folder, std::string_view level, std::string_view message,
                        uint64_t limit);
// "Say it once, then at most every `minimum`": the one rule of every line that reports a
// condition going on frame after frame. Due when nothing was said yet (`last` empty) or at least
// `minimum` passed since `last` (a clock set back counts as no time passed); a due answer records
// `now` in `last`. Any clock will do: Unix seconds, a steady instant.
template <class Time, class Gap>
bool throttle_due_at(std::optional<Time>& last, Gap minimum, Time now) {
  if (last) {
    using Elapsed = decltype(now - *last);
    const Elapsed elapsed = now >= *last ? now - *last : Elapsed{};
    if (elapsed < minimum) return false;
  }
  last = now;
  return true;
}
// The same rule for conditions told apart by a key (one failure text per step): each is said
// once, then at most every `minimum` while it goes on.
template <class Time>
struct ThrottledLines {
  std::map<std::string, std::optional<Time>, std::less<>> said{};
  template <class Gap>
  bool due(std::string_view key, Gap minimum, Time now) {
    auto it = said.find(key);
    if (it == said.end()) it = said.emplace(std::string(key), std::nullopt).first;
    return throttle_due_at(it->second, minimum, now);
  }
};
// True (and `last` updated) when at least `minimum` seconds passed since `last`, a count of Unix
// seconds that starts at 0 (so the first check is due).
bool throttle_due(uint64_t& last, uint64_t minimum);
// The same decision at a given current time.
bool throttle_due_at(uint64_t& last, uint64_t minimum, uint64_t now);
// One log line: "[ts=<secs>][<level>] <message>\n" with the message's control characters
// escaped (line feeds as "\n", escapes as "\e"), so a title from a synced file cannot forge a line.
std::string format_line(uint64_t ts, std::string_view level, std::string_view message);

}  // namespace bkl_core::diag_log

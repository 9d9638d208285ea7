/*
 * Rewrites the markers at the end of a task title. strip_tasks_markers repeatedly peels off a
 * trailing CALENDAR marker followed by a real date, or a trailing REPEAT marker followed by one of
 * the REPEATS texts, in either order. apply_tasks_markers strips the title first, then appends a
 * date marker for `due` and a repeat marker for a known rule, in the forms the stripper accepts.
 */
#include "bkl_core/tasks_compat.hpp"

#include <fmt/core.h>

#include "bkl_core/unicode.hpp"

namespace bkl_core::tasks_compat {

namespace {

constexpr std::string_view CALENDAR = "\xF0\x9F\x93\x85";  // U+1F4C5
constexpr std::string_view REPEAT = "\xF0\x9F\x94\x81";    // U+1F501

struct RepeatMarker {
  std::string_view rule;
  std::string_view text;
};
constexpr RepeatMarker REPEATS[] = {
    {"daily", "every day"},
    {"weekly", "every week"},
    {"monthly", "every month"},
    {"workdays", "every weekday"},
};

// An empty part counts as no digits, so "-01-05" fails as a date.
bool digits(std::string_view s) {
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return !s.empty();
}

// Exactly "YYYY-MM-DD" naming a real calendar day.
bool is_date(std::string_view s) {
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return false;
  std::string_view y = s.substr(0, 4), m = s.substr(5, 2), d = s.substr(8, 2);
  if (!digits(y) || !digits(m) || !digits(d)) return false;
  // At most four digits each, so stoi cannot overflow here; "2023-13-01" fails on the month check
  // below.
  int year = std::stoi(std::string(y));
  unsigned month = static_cast<unsigned>(std::stoi(std::string(m)));
  unsigned day = static_cast<unsigned>(std::stoi(std::string(d)));
  if (month < 1 || month > 12 || day < 1) return false;
  return day <= datetime::days_in_month(year, month);
}

// Only one space is dropped, so a marker followed by two spaces and a date is not stripped.
std::string_view after_marker(std::string_view s, size_t at, size_t marker_len) {
  std::string_view rest = s.substr(at + marker_len);
  if (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  return rest;
}

}  // namespace

std::string_view strip_tasks_markers(std::string_view title) {
  std::string_view s = title;
  // rfind finds the last marker; anything after its date or text blocks stripping and ends the
  // loop.
  for (;;) {
    s = unicode::trim_end(s);
    if (size_t at = s.rfind(CALENDAR); at != std::string_view::npos) {
      if (is_date(after_marker(s, at, CALENDAR.size()))) {
        s = s.substr(0, at);
        continue;
      }
    }
    if (size_t at = s.rfind(REPEAT); at != std::string_view::npos) {
      std::string_view rest = after_marker(s, at, REPEAT.size());
      bool known = false;
      // The match must be exact, so "every day!" stays in the title.
      for (const auto& r : REPEATS) known = known || rest == r.text;
      if (known) {
        s = s.substr(0, at);
        continue;
      }
    }
    return s;
  }
}

std::string apply_tasks_markers(std::string_view title, const std::optional<datetime::LocalDateTime>& due,
                                const std::optional<std::string>& repeat) {
  std::string out(strip_tasks_markers(title));
  if (due) {
    datetime::Civil c = due->civil();
    out += fmt::format(" {} {:04}-{:02}-{:02}", CALENDAR, c.year, c.month, c.day);
  }
  if (repeat) {
    // A rule not in REPEATS appends no repeat marker.
    for (const auto& r : REPEATS) {
      if (*repeat == r.rule) {
        out += fmt::format(" {} {}", REPEAT, r.text);
        break;
      }
    }
  }
  return out;
}

}  // namespace bkl_core::tasks_compat

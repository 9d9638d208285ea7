#pragma once
// The reminder engine: which notes' due times fall due now, each due time announced once (also
// across restarts, through "reminders.json"), and the next occurrence of a repeating reminder.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "bkl_core/datetime.hpp"
#include "bkl_core/model.hpp"
#include "bkl_core/result.hpp"

namespace bkl_core::remind {

using datetime::LocalDateTime;

// One reminder due now.
struct FiredReminder {
  std::string id{};
  std::string title{};
  LocalDateTime due{};
  bool operator==(const FiredReminder&) const = default;
};

// The stored form of the engine.
struct Persisted {
  std::unordered_map<std::string, int64_t> fired{};
};

struct ReminderEngine {
  // Note id -> the due time (Unix seconds) already announced for it.
  std::unordered_map<std::string, int64_t> fired{};

  // Never fails: a missing, unreadable or unparsable file gives an empty engine.
  static ReminderEngine load_or_new(const std::filesystem::path& path);
  // The notes due by `now` whose due time was not announced yet, in the notes' order. Entries
  // whose note no longer has that due time are dropped.
  std::vector<FiredReminder> poll(const LocalDateTime& now, std::span<const model::Note> notes);
  // Creates the parent folder and writes {"fired":{...}} compact, through a temporary sibling.
  [[nodiscard]] Status save(const std::filesystem::path& path) const;
};

// The first occurrence after `due`, stepped by one day ("daily") or one week ("weekly") at
// the same wall-clock time in the local zone, that lies after `now`. Skipped wall-clock times
// are passed over; repeated ones take the earlier instant. None for other repeat texts or when
// 5000 steps do not reach `now`.
std::optional<LocalDateTime> next_occurrence(const LocalDateTime& due, std::string_view repeat,
                                             const LocalDateTime& now);

}  // namespace bkl_core::remind

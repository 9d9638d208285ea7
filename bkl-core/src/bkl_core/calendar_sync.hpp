#pragma once
// The one-way calendar mirror's reconciliation: what the notes want against what the calendar
// holds, as a list of operations. Pure: touches no store and never fails.
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "bkl_core/datetime.hpp"

namespace bkl_core::calendar_sync {

using datetime::LocalDateTime;

// A note as the calendar should show it; without `due` it has no event.
struct CalendarItem {
  std::string note_id{};
  std::string title{};
  std::optional<LocalDateTime> due{};
  bool operator==(const CalendarItem&) const = default;
};

// An event found in the calendar, keyed by the note id of its note URL.
struct ExistingEvent {
  std::string note_id{};
  std::string title{};
  LocalDateTime start{};
};

struct CalendarOp {
  // Create the note's event, or update the one it has.
  struct Upsert {
    CalendarItem item{};
    bool operator==(const Upsert&) const = default;
  };
  // Remove the note's event.
  struct Delete {
    std::string note_id{};
    bool operator==(const Delete&) const = default;
  };
  std::variant<Upsert, Delete> op;
  bool operator==(const CalendarOp&) const = default;
};

// Upserts in item order, then every delete (sorted by note id). Times compare as whole Unix
// seconds, so offsets play no part.
std::vector<CalendarOp> plan(std::vector<CalendarItem> items, const std::vector<ExistingEvent>& existing);

}  // namespace bkl_core::calendar_sync

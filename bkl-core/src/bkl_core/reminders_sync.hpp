#pragma once
// The one-way reminders mirror's reconciliation: what the notes want against what the reminders
// list holds, as a list of operations. Pure: touches no store and never fails.
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "bkl_core/datetime.hpp"

namespace bkl_core::reminders_sync {

using datetime::LocalDateTime;

// A note as the reminders list should show it; without `due` it has no reminder.
struct ReminderItem {
  std::string note_id{};
  std::string title{};
  std::optional<LocalDateTime> due{};
  bool done{false};
  bool operator==(const ReminderItem&) const = default;
};

// A reminder found in the list, keyed by the note id of its note URL.
struct ExistingReminder {
  std::string note_id{};
  std::string title{};
  LocalDateTime due{};
  bool completed{false};
};

struct ReminderOp {
  // Create the note's reminder, or update the one it has (done flag included).
  struct Upsert {
    ReminderItem item{};
    bool operator==(const Upsert&) const = default;
  };
  // Change only the completed flag.
  struct SetDone {
    std::string note_id{};
    bool done{false};
    bool operator==(const SetDone&) const = default;
  };
  // Remove the note's reminder.
  struct Delete {
    std::string note_id{};
    bool operator==(const Delete&) const = default;
  };
  std::variant<Upsert, SetDone, Delete> op;
  bool operator==(const ReminderOp&) const = default;
};

// Upserts and done changes in item order, then every delete (sorted by note id). Due times
// compare to the minute.
std::vector<ReminderOp> plan(std::vector<ReminderItem> items, const std::vector<ExistingReminder>& existing);

}  // namespace bkl_core::reminders_sync

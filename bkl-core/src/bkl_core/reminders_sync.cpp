/*
 * Turns the reminders the notes want and the reminders already in the list into operations. A new
 * reminder or a changed title or due minute gives an upsert, a changed done flag alone gives a
 * set-done, and any list entry no note claims gives a delete.
 */
#include "reminders_sync.hpp"

#include <cstdint>
#include <map>
#include <utility>

namespace bkl_core::reminders_sync {

namespace {
struct Entry {
  std::string title;
  int64_t due_minute;
  bool completed;
};

// Truncates toward zero, as the stored reminders are compared.
int64_t minute_of(const LocalDateTime& t) { return t.unix_secs / 60; }
}  // namespace

std::vector<ReminderOp> plan(std::vector<ReminderItem> items, const std::vector<ExistingReminder>& existing) {
  std::map<std::string, Entry> index;
  for (const auto& r : existing) index.insert_or_assign(r.note_id, Entry{r.title, minute_of(r.due), r.completed});

  std::vector<ReminderOp> ops;
  for (auto& item : items) {
    // An item without a due time is skipped, so its existing reminder stays in the index and is
    // deleted below.
    if (!item.due) continue;
    auto it = index.find(item.note_id);
    if (it == index.end()) {
      ops.push_back(ReminderOp{ReminderOp::Upsert{std::move(item)}});
      continue;
    }
    Entry entry = std::move(it->second);
    index.erase(it);
    // Comparison is by whole minutes, so 09:00:10 and 09:00:59 match and give no operation.
    if (entry.title != item.title || entry.due_minute != minute_of(*item.due)) {
      ops.push_back(ReminderOp{ReminderOp::Upsert{std::move(item)}});
    } else if (entry.completed != item.done) {
      ops.push_back(ReminderOp{ReminderOp::SetDone{item.note_id, item.done}});
    }
  }
  for (auto& [id, entry] : index) ops.push_back(ReminderOp{ReminderOp::Delete{id}});
  return ops;
}

}  // namespace bkl_core::reminders_sync

#include "calendar_sync.hpp"

#include <cstdint>
#include <map>
#include <utility>

namespace bkl_core::calendar_sync {

namespace {
struct Entry {
  std::string title;
  int64_t start_secs;
};
}  // namespace

std::vector<CalendarOp> plan(std::vector<CalendarItem> items, const std::vector<ExistingEvent>& existing) {
  // A later event of the same note replaces an earlier one; an ordered map keeps the trailing
  // deletes in a stable order.
  std::map<std::string, Entry> index;
  for (const auto& e : existing) index.insert_or_assign(e.note_id, Entry{e.title, e.start.unix_secs});

  std::vector<CalendarOp> ops;
  for (auto& item : items) {
    if (!item.due) continue;
    auto it = index.find(item.note_id);
    bool same = false;
    if (it != index.end()) {
      same = it->second.title == item.title && it->second.start_secs == item.due->unix_secs;
      index.erase(it);
    }
    if (!same) ops.push_back(CalendarOp{CalendarOp::Upsert{std::move(item)}});
  }
  for (auto& [id, entry] : index) ops.push_back(CalendarOp{CalendarOp::Delete{id}});
  return ops;
}

}  // namespace bkl_core::calendar_sync

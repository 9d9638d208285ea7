/*
 * Tracks, per note, which due time has already been announced, persists that map as a small JSON
 * file, and computes the next date of daily or weekly repeats. poll compares each note's due time
 * with now and with the map, returns the new reminders and prunes stale entries. save and
 * load_or_new carry the map across restarts.
 */
#include "remind.hpp"

#include "fsutil.hpp"
#include "json.hpp"
#include "vault.hpp"

namespace bkl_core::remind {

namespace {

// Caps next_occurrence's search: 5000 daily steps cover about 13 years, and 5000 weekly steps
// about 96.
constexpr int MAX_STEPS = 5000;

[[nodiscard]] Result<Persisted> parse_persisted(std::string_view text) {
  auto doc = BKL_TRY(json::parse(text));
  auto fired = BKL_TRY(doc.root().get("fired"));
  Persisted out;
  // Any member that is not an integer fails the whole parse, and load_or_new then starts empty.
  for (const auto& m : BKL_TRY(fired.members())) out.fired.emplace(std::string(m.key), BKL_TRY(m.node().as_i64()));
  return out;
}

}  // namespace

ReminderEngine ReminderEngine::load_or_new(const std::filesystem::path& path) {
  auto text = fsutil::read_utf8(path);
  if (!text) return ReminderEngine{};
  auto persisted = parse_persisted(*text);
  if (!persisted) return ReminderEngine{};
  return ReminderEngine{std::move(persisted->fired)};
}

std::vector<FiredReminder> ReminderEngine::poll(const LocalDateTime& now, std::span<const model::Note> notes) {
  const int64_t now_secs = now.unix_secs;
  std::unordered_map<std::string, int64_t> present;
  std::vector<FiredReminder> out;
  for (const auto& note : notes) {
    if (!note.due) continue;
    const int64_t due = note.due->unix_secs;
    // Recorded before the done and future checks, so a done or not-yet-due note keeps its entry
    // through the pruning below.
    present.insert_or_assign(note.id, due);
    // A due time equal to now fires; one a second later waits.
    if (note.done || due > now_secs) continue;
    auto it = fired.find(note.id);
    // Example: a note fired at due 1000, then its due moved to 2000. The entry no longer matches,
    // is pruned below, and the note fires again once now reaches 2000.
    if (it != fired.end() && it->second == due) continue;
    out.push_back(FiredReminder{note.id, note.title, *note.due});
    fired.insert_or_assign(note.id, due);
  }
  std::erase_if(fired, [&](const auto& entry) {
    auto it = present.find(entry.first);
    return it == present.end() || it->second != entry.second;
  });
  return out;
}

Status ReminderEngine::save(const std::filesystem::path& path) const {
  // The file lives in the vault's hidden folder, which is never written through a link.
  if (const auto dir = path.parent_path(); dir.filename() == ".brisklet") {
    BKL_TRYV(vault::hidden_dir(dir.parent_path()));
  } else {
    BKL_TRYV(fsutil::create_dir_all(dir));
  }
  json::Json map = json::Json::object();
  for (const auto& [id, secs] : fired) map[id] = secs;
  json::Json root = json::Json::object();
  root["fired"] = std::move(map);
  auto text = BKL_TRY(json::dump_compact(root));
  return vault::atomic_write(path, text);
}

std::optional<LocalDateTime> next_occurrence(const LocalDateTime& due, std::string_view repeat,
                                             const LocalDateTime& now) {
  int64_t step = 0;
  if (repeat == "daily") {
    step = 1;
  } else if (repeat == "weekly") {
    step = 7;
  } else {
    return std::nullopt;
  }
  const datetime::Civil start = due.civil();
  int64_t days = datetime::days_from_civil(start.year, start.month, start.day);
  for (int k = 0; k < MAX_STEPS; ++k) {
    days += step;
    datetime::Civil c = start;
    // Only the date changes; the hour, minute and second stay those of start.
    datetime::civil_from_days(days, c.year, c.month, c.day);
    auto r = datetime::LocalZone::resolve(c);
    if (r.kind == datetime::LocalResolution::Kind::None) continue;
    // The result must lie strictly after now, so an occurrence equal to now is skipped in favour
    // of the next step.
    if (now.before(r.earliest)) return r.earliest;
  }
  return std::nullopt;
}

}  // namespace bkl_core::remind

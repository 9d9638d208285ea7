#pragma once
// The local calendar and reminders store: iCalendar files in one folder, read and written with
// libical. Event calendars are the ".ics" files of its "events" folder, reminder lists those of
// its "reminders" folder; each file is one VCALENDAR named by its X-WR-CALNAME (else its file
// name). Items are found by UID; whatever else a file holds (its header, other programs' events,
// to-dos and components libical does not know) is written back byte for byte. A change to an
// existing item replaces only the properties we write (its title, times, status, stamp and link);
// what other programs added to it stays as they wrote it. Only new items are written by libical.
//
// Every write reads the file afresh under a process-wide lock and an flock on the folder's lock
// file (so two store objects, or two programs, never lose each other's items), then replaces it
// in one rename of a flushed temporary file with mode 0600. Changes gathered in a `Batch` land
// together: one read and at most one such replace of each file, however many items they touch.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "bkl_core/result.hpp"

namespace bkl_platform_mac::ical_store {

namespace fs = std::filesystem;
using bkl_core::Result;
using bkl_core::Status;

enum class Entity : std::uint8_t { Event = 0, Reminder = 1 };

// One calendar or reminders list: its file stem, its title and what it holds.
struct Calendar {
  std::string id{};
  std::string title{};
  Entity entity{Entity::Event};
  bool operator==(const Calendar&) const = default;
};

struct Event {
  std::string uid{};  // empty for an event not yet saved
  std::string calendar{};
  std::string title{};
  std::int64_t start{0};  // Unix seconds
  std::int64_t end{0};
  std::optional<std::string> url{};
  bool operator==(const Event&) const = default;
};

// The wall-clock parts of a reminder's due time; a part the file does not give is none (a
// date-only due has no hour, minute or second).
struct DueComponents {
  std::optional<std::int64_t> year{}, month{}, day{}, hour{}, minute{}, second{};
  bool operator==(const DueComponents&) const = default;
};

struct Reminder {
  std::string uid{};
  std::string calendar{};
  std::string title{};
  std::optional<std::string> url{};
  std::optional<DueComponents> due{};
  bool completed{false};
  bool operator==(const Reminder&) const = default;
};

// Files larger than this are refused rather than read.
inline constexpr std::uintmax_t MAX_FILE_BYTES = 16u << 20;

struct LocalStore {
  fs::path folder{};
};

// The store in the configuration root: "calendars" in it.
LocalStore default_store();
// The folder holding the calendars of one kind.
fs::path kind_folder(const LocalStore& store, Entity entity);
// Makes the store's folders (mode 0700) where missing; fails when one is not a real folder.
Status make_folders(const LocalStore& store);
// Whether the store can be used for the kind: its folder is a real, writable folder, or it is
// missing and the nearest existing folder above it is writable. Nothing is created.
bool usable(const LocalStore& store, Entity entity);
// The same check, saying what refused: the folder that is no folder, or that we may not write.
Status check_usable(const LocalStore& store, Entity entity);

// The calendars of one kind, by file name.
Result<std::vector<Calendar>> calendars(const LocalStore& store, Entity entity);
// A new, empty calendar titled `title`, in a file named after it (a free name is picked).
Result<Calendar> create_calendar(const LocalStore& store, Entity entity, const std::string& title);
// The default reminders list, "Reminders"; made when it does not exist yet.
Result<Calendar> default_reminders_list(const LocalStore& store);

// Every event of every event calendar that overlaps [from, to) (Unix seconds).
Result<std::vector<Event>> events_between(const LocalStore& store, std::int64_t from, std::int64_t to);
// Creates (empty uid: a new one is drawn) or updates the event in its calendar.
Status save_event(const LocalStore& store, Event& event);
Status remove_event(const LocalStore& store, const Event& event);

Result<std::vector<Reminder>> reminders(const LocalStore& store);
Status save_reminder(const LocalStore& store, Reminder& reminder);
Status remove_reminder(const LocalStore& store, const Reminder& reminder);

// Changes waiting to be written together. Each is applied, in the order it was added, to the
// files as `write_batch` reads them afresh under the store's locks, so items written by others
// since they were fetched are kept. Nothing is read or written before `write_batch`.
struct Batch {
  // An item to save (create or update), or to remove.
  struct Change {
    std::variant<Event, Reminder> item{};
    bool remove{false};
    // The uid was drawn for this save, so no other calendar can hold the item.
    bool new_uid{false};
  };
  LocalStore store{};
  std::vector<Change> changes{};
};

// The same operations as above, gathered into the batch; only the calendar id is checked here
// (a new item gets its uid at once).
Status save_event(Batch& batch, Event& event);
Status remove_event(Batch& batch, const Event& event);
Status save_reminder(Batch& batch, Reminder& reminder);
Status remove_reminder(Batch& batch, const Reminder& reminder);
// Writes every gathered change: each calendar file involved is read and parsed once, and each one
// changed is replaced once. A file that cannot be read or parsed fails the whole batch before
// anything is written; a failed write leaves the old file in place. The batch is empty afterwards,
// whether or not the write succeeded.
Status write_batch(Batch& batch);

}  // namespace bkl_platform_mac::ical_store

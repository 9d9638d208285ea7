#pragma once
// The bridge to the calendar and reminders store: access, the calendar named "Brisklet" and the
// reminders list to write into, the events and reminders that belong to notes (their URL is
// "bkl://note/" followed by the note id), and their creation, update, completion and removal one
// at a time. Nothing else in the store is read or changed. The store is the local iCalendar
// store; the bridge keeps no state besides it, its queue thread, on which the access and fetch
// completions run, and the changes of an open `WriteBatch`.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "bkl_core/datetime.hpp"
#include "bkl_platform_mac/ical_store.hpp"

namespace bkl_platform_mac::eventkit {

using bkl_core::datetime::LocalDateTime;
using ical_store::Calendar;
using ical_store::Entity;

inline constexpr std::string_view NOTE_URL_PREFIX = "bkl://note/";
inline constexpr std::string_view CALENDAR_TITLE = "Brisklet";
// Authorization status that counts as access: full access.
inline constexpr int FULL_ACCESS = 3;
// Authorization status of a refused access.
inline constexpr int DENIED = 2;
// The fetch window around now, in seconds.
inline constexpr std::int64_t EVENTS_BACK = 31'536'000;
inline constexpr std::int64_t EVENTS_AHEAD = 63'072'000;
inline constexpr std::int64_t EVENT_LENGTH = 3'600;

struct SyncError {
  struct NotAuthorized {
    bool operator==(const NotAuthorized&) const = default;
  };
  struct NoSource {
    bool operator==(const NoSource&) const = default;
  };
  struct EventKit {
    std::string text{};
    bool operator==(const EventKit&) const = default;
  };
  std::variant<NotAuthorized, NoSource, EventKit> value;
  bool operator==(const SyncError&) const = default;

  static SyncError store(std::string text) { return {EventKit{std::move(text)}}; }
  // "calendar access not authorized", "no calendar source (iCloud/local)", "EventKit: {}".
  std::string display() const;
};

template <class T>
using SyncResult = std::expected<T, SyncError>;

struct FetchedEvent {
  std::string note_id{};
  std::string title{};
  LocalDateTime start{};
  ical_store::Event event{};
};

struct FetchedReminder {
  std::string note_id{};
  std::string title{};
  LocalDateTime due{};
  ical_store::Reminder reminder{};
  bool completed{false};
};

// 0 while pending, 1 granted, 255 refused; the completion stores it once.
using AccessRequest = std::shared_ptr<std::atomic<std::uint8_t>>;

// A one-shot channel for the fetched reminders: the receiver sees a list, nothing yet, or that
// the sending end was dropped without sending.
struct FetchSlot {
  std::mutex mu{};
  std::optional<std::vector<FetchedReminder>> list{};
  bool sender_gone{false};
  bool receiver_gone{false};
};

class ReminderSender {
 public:
  explicit ReminderSender(std::shared_ptr<FetchSlot> slot) : slot_(std::move(slot)) {}
  ReminderSender(ReminderSender&& o) noexcept : slot_(std::move(o.slot_)) {}
  ReminderSender& operator=(ReminderSender&&) = delete;
  ReminderSender(const ReminderSender&) = delete;
  ~ReminderSender();
  // False when the receiver is gone (the list is dropped).
  bool send(std::vector<FetchedReminder> list);

 private:
  std::shared_ptr<FetchSlot> slot_;
};

class ReminderReceiver {
 public:
  enum class Poll { Empty, Ready, Closed };
  explicit ReminderReceiver(std::shared_ptr<FetchSlot> slot) : slot_(std::move(slot)) {}
  ReminderReceiver(ReminderReceiver&& o) noexcept : slot_(std::move(o.slot_)) {}
  ReminderReceiver& operator=(ReminderReceiver&& o) noexcept;
  ReminderReceiver(const ReminderReceiver&) = delete;
  ~ReminderReceiver();
  // Ready moves the list into `out`.
  Poll try_recv(std::vector<FetchedReminder>& out);

 private:
  std::shared_ptr<FetchSlot> slot_;
};

std::pair<ReminderSender, ReminderReceiver> reminder_channel();

// A source a new calendar can be made in: 2 network (CalDAV), 0 local.
struct Source {
  std::string id{};
  int type{0};
};
// The first network source, else the first local one.
std::optional<Source> pick_source(const std::vector<Source>& sources);

// The note id of a URL: none for no URL; otherwise the URL minus "bkl://note/" when it starts
// with that prefix (the bare prefix gives the empty id).
std::optional<std::string> bkl_note_id(const std::optional<std::string>& url);

// The reminders that belong to notes and have a full due date and time, resolved in the local
// zone (a skipped wall-clock time leaves the reminder out, a repeated one takes the earlier).
std::vector<FetchedReminder> extract_reminder_items(const std::vector<ical_store::Reminder>& reminders);

// The queue thread of a store: runs completions in order, off the caller's thread.
struct StoreQueue {
  std::mutex mu{};
  std::condition_variable cv{};
  std::deque<std::function<void()>> jobs{};
  bool stopping{false};
  std::thread thread{};

  void post(std::function<void()> job);
  ~StoreQueue();
};

struct EventKitSync {
  ical_store::LocalStore store{};
  // The authorization status per entity. The local store has no one to ask: a bridge made by
  // `create_at` grants full access while the store can be used (`ical_store::usable`).
  std::function<int(Entity)> authorization{[](Entity) { return FULL_ACCESS; }};
  // The current time in Unix seconds, for the fetch window.
  std::function<std::int64_t()> now_unix{};
  // The thread that created the bridge counts as the main thread.
  std::thread::id main_thread{};
  std::unique_ptr<StoreQueue> queue{};
  // The changes gathered while a `WriteBatch` is open; none otherwise.
  std::shared_ptr<ical_store::Batch> open_batch{};

  // A bridge over the local store in the configuration root.
  static EventKitSync create();
  static EventKitSync create_at(ical_store::LocalStore store);

  bool access_granted() const;
  bool reminders_access_granted() const;
  AccessRequest request_access();
  AccessRequest request_reminders_access();

  SyncResult<std::vector<FetchedEvent>> fetch_bkl_events() const;
  // The list arrives later on the channel, sent from the store's queue thread.
  SyncResult<void> fetch_bkl_reminders(ReminderSender sender);

  SyncResult<void> upsert_event(const Calendar& calendar, const std::optional<FetchedEvent>& existing,
                                const std::string& note_id, const std::string& title, const LocalDateTime& due) const;
  SyncResult<void> remove_event(const FetchedEvent& event) const;
  SyncResult<void> upsert_reminder(const Calendar& list, const std::optional<FetchedReminder>& existing,
                                   const std::string& note_id, const std::string& title, const LocalDateTime& due,
                                   bool done) const;
  SyncResult<void> set_reminder_completed(const FetchedReminder& reminder, bool done) const;
  SyncResult<void> remove_reminder(const FetchedReminder& reminder) const;

  SyncResult<Calendar> find_or_create_calendar() const;
  SyncResult<Calendar> default_or_fallback_list() const;

  bool on_main_thread() const { return std::this_thread::get_id() == main_thread; }
};

// The first calendar of the kind titled exactly "Brisklet", else a new one in the first network
// source, else in the first local source.
SyncResult<Calendar> find_or_create_titled_calendar(const EventKitSync& sync, Entity entity);

// The writes of one pass, made together. While a batch is open on a bridge, its write operations
// (upsert_event, remove_event, upsert_reminder, set_reminder_completed, remove_reminder) check
// their inputs and gather their change, and `commit` writes all of them in one go: one read and
// at most one replace of each calendar file, applied to the files as they are then, so what
// others wrote meanwhile is kept. `commit` closes the batch; closing it without `commit` drops
// what was gathered. A batch opened inside another joins it and leaves the writing to it. The
// bridge must stay in place while the batch is open.
class WriteBatch {
 public:
  explicit WriteBatch(EventKitSync& sync);
  ~WriteBatch();
  WriteBatch(const WriteBatch&) = delete;
  WriteBatch& operator=(const WriteBatch&) = delete;
  SyncResult<void> commit();

 private:
  EventKitSync& sync_;
  std::shared_ptr<ical_store::Batch> own_{};
};

// Runs the steps of one pass in a `WriteBatch`: the steps before a failing one are still written,
// and a failed write fails the pass (every step it carried relied on it).
SyncResult<void> write_together(EventKitSync& sync, const std::function<SyncResult<void>()>& steps);

}  // namespace bkl_platform_mac::eventkit

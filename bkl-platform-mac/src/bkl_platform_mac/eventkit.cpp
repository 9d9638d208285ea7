/*
 * Bridges note-linked calendar events and reminders to the local iCalendar store. EventKitSync
 * grants access from whether the store is usable, reads events on the main thread, and hands
 * reminder fetches and access completions to a StoreQueue thread. Fetched reminders come back
 * through a sender/receiver pair that shares one FetchSlot. Writes go straight to the store, or
 * into the open Batch while a WriteBatch owns it, and store failures become SyncError texts.
 */
#include "eventkit.hpp"

#include <fmt/core.h>

#include <pthread.h>

#include <chrono>

#include "bkl_core/main_inbox.hpp"
#include "bkl_core/probes.hpp"

namespace bkl_platform_mac::eventkit {

namespace {

using bkl_core::datetime::Civil;
using bkl_core::datetime::LocalResolution;

constexpr const char* NOT_MAIN = "not on main thread";

std::unexpected<SyncError> store_error(const bkl_core::Error& e) { return std::unexpected(SyncError::store(e.text)); }

// A kind the bridge may not use. The local store authorises nothing: what stops it is a folder of
// the store that is no folder or may not be written, and that is what the user is told. Access
// refused by any other means is said as such.
std::unexpected<SyncError> refused(const ical_store::LocalStore& store, Entity entity) {
  if (auto usable = ical_store::check_usable(store, entity); !usable) return store_error(usable.error());
  return std::unexpected(SyncError{SyncError::NotAuthorized{}});
}

SyncResult<void> store_result(const bkl_core::Status& st) {
  if (!st) return store_error(st.error());
  return {};
}

std::string note_url(std::string_view id) { return std::string(NOTE_URL_PREFIX) + std::string(id); }

// A note URL "forms" when it has no space or control character in it.
std::optional<std::string> url_if_it_forms(std::string_view id) {
  // Bytes are read unsigned, so UTF-8 bytes at 0x80 and above pass; "ab c" gives no URL, while an
  // empty id gives the bare prefix.
  for (unsigned char c : id) {
    if (c <= 0x20 || c == 0x7f) return std::nullopt;
  }
  return note_url(id);
}

std::int64_t system_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

bool valid_date(std::int64_t y, std::int64_t m, std::int64_t d) {
  // Month 13 or day 0 fails before days_in_month is asked for the upper day bound.
  return m >= 1 && m <= 12 && d >= 1 && d <= std::int64_t(bkl_core::datetime::days_in_month(y, unsigned(m)));
}

// An unsigned 32-bit reading of a part: a negative or missing part never passes the limit.
bool within(const std::optional<std::int64_t>& v, std::uint32_t limit) {
  // The range checks come before the cast, so -1 fails instead of wrapping to 4294967295.
  return v && *v >= 0 && *v <= std::int64_t(UINT32_MAX) && std::uint32_t(*v) <= limit;
}

}  // namespace

std::string SyncError::display() const {
  return std::visit(
      [](const auto& e) -> std::string {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, NotAuthorized>) {
          return "calendar access not authorized";
        } else if constexpr (std::is_same_v<T, NoSource>) {
          return "no calendar source (iCloud/local)";
        } else {
          return fmt::format("EventKit: {}", e.text);
        }
      },
      value);
}

ReminderSender::~ReminderSender() {
  // Marking the sender gone lets a waiting receiver report Closed instead of Empty; a moved-from
  // sender has no slot and does nothing.
  if (!slot_) return;
  std::lock_guard lock(slot_->mu);
  slot_->sender_gone = true;
}

bool ReminderSender::send(std::vector<FetchedReminder> list) {
  if (!slot_) return false;
  std::lock_guard lock(slot_->mu);
  // A list still waiting is not replaced, and nothing is kept once the receiver is gone.
  if (slot_->receiver_gone || slot_->list) return false;
  slot_->list = std::move(list);
  return true;
}

ReminderReceiver& ReminderReceiver::operator=(ReminderReceiver&& o) noexcept {
  if (this != &o) {
    // The slot this receiver held is marked receiver-gone before it takes the other's, so that
    // slot's sender gets false from send.
    if (slot_) {
      std::lock_guard lock(slot_->mu);
      slot_->receiver_gone = true;
    }
    slot_ = std::move(o.slot_);
  }
  return *this;
}

ReminderReceiver::~ReminderReceiver() {
  if (!slot_) return;
  std::lock_guard lock(slot_->mu);
  slot_->receiver_gone = true;
  // Any list still waiting is dropped together with the receiver.
  slot_->list.reset();
}

ReminderReceiver::Poll ReminderReceiver::try_recv(std::vector<FetchedReminder>& out) {
  if (!slot_) return Poll::Closed;
  std::lock_guard lock(slot_->mu);
  if (slot_->list) {
    out = std::move(*slot_->list);
    slot_->list.reset();
    slot_->sender_gone = true;  // one list per channel
    return Poll::Ready;
  }
  // Empty while the sender may still send; Closed once it was dropped or a list was taken.
  return slot_->sender_gone ? Poll::Closed : Poll::Empty;
}

std::pair<ReminderSender, ReminderReceiver> reminder_channel() {
  auto slot = std::make_shared<FetchSlot>();
  return {ReminderSender(slot), ReminderReceiver(slot)};
}

std::optional<Source> pick_source(const std::vector<Source>& sources) {
  // Two passes, network (2) before local (0), so {local 0, network 2} picks the network one; other
  // types never match, and an empty list gives none.
  for (int type : {2, 0}) {
    for (const auto& s : sources) {
      if (s.type == type) return s;
    }
  }
  return std::nullopt;
}

std::optional<std::string> bkl_note_id(const std::optional<std::string>& url) {
  if (!url || url->size() < NOTE_URL_PREFIX.size() || !url->starts_with(NOTE_URL_PREFIX)) return std::nullopt;
  return url->substr(NOTE_URL_PREFIX.size());
}

std::vector<FetchedReminder> extract_reminder_items(const std::vector<ical_store::Reminder>& reminders) {
  std::vector<FetchedReminder> out;
  for (const auto& r : reminders) {
    auto id = bkl_note_id(r.url);
    if (!id || !r.due) continue;
    const auto& d = *r.due;
    if (!d.year || !d.month || !d.day || !valid_date(*d.year, *d.month, *d.day)) continue;
    // A missing hour, minute or second fails within, so date-only reminders are left out, as are
    // hour 24 or minute 60.
    if (!within(d.hour, 23) || !within(d.minute, 59) || !within(d.second, 59)) continue;
    Civil c{*d.year, unsigned(*d.month), unsigned(*d.day), unsigned(*d.hour), unsigned(*d.minute), unsigned(*d.second),
            0};
    auto res = bkl_core::datetime::LocalZone::resolve(c);
    // A due time that does not exist locally is skipped; otherwise the earliest matching instant
    // is used.
    if (res.kind == LocalResolution::Kind::None) continue;
    out.push_back(FetchedReminder{*id, r.title, res.earliest, r, r.completed});
  }
  return out;
}

void StoreQueue::post(std::function<void()> job) {
  {
    std::lock_guard lock(mu);
    jobs.push_back(std::move(job));
  }
  // Notifying after the lock is released lets the worker take the job without waiting on the
  // mutex.
  cv.notify_one();
}

// stopping ends the worker only once the deque is empty, so jobs posted before destruction still
// run before join returns.
StoreQueue::~StoreQueue() {
  {
    std::lock_guard lock(mu);
    stopping = true;
  }
  cv.notify_one();
  if (thread.joinable()) thread.join();
}

namespace {

std::unique_ptr<StoreQueue> start_queue() {
  auto q = std::make_unique<StoreQueue>();
  StoreQueue* raw = q.get();
  // The raw pointer stays valid because ~StoreQueue joins the thread in its body, before the
  // members the worker uses are destroyed.
  q->thread = std::thread([raw] {
    ::pthread_setname_np(::pthread_self(), "bkl-eventstore");
    std::unique_lock lock(raw->mu);
    for (;;) {
      raw->cv.wait(lock, [raw] { return raw->stopping || !raw->jobs.empty(); });
      if (raw->jobs.empty()) return;  // stopping, and everything posted has run
      auto job = std::move(raw->jobs.front());
      raw->jobs.pop_front();
      // The job runs with the lock released, so post from other threads, or from the job itself,
      // does not block on the mutex.
      lock.unlock();
      // What the job leaves for the main thread is taken at once: its whole run is its hand-over.
      bkl_core::main_inbox::hand_over(job);
      lock.lock();
    }
  });
  return q;
}

}  // namespace

namespace {

// Asking for access is making the store: the folders above it, then its own.
void make_store(const ical_store::LocalStore& store) {
  std::error_code ec;
  // Errors are dropped here; a store that could not be made shows up in the authorization check
  // that follows.
  std::filesystem::create_directories(store.folder.parent_path(), ec);
  (void)ical_store::make_folders(store);
}

}  // namespace

EventKitSync EventKitSync::create() { return create_at(ical_store::default_store()); }

EventKitSync EventKitSync::create_at(ical_store::LocalStore store) {
  EventKitSync s;
  s.store = std::move(store);
  // The lambda keeps its own copy of the store, so it stays correct after the bridge is returned
  // by value or moved.
  s.authorization = [st = s.store](Entity e) { return ical_store::usable(st, e) ? FULL_ACCESS : DENIED; };
  s.now_unix = system_now;
  // Whichever thread calls create_at becomes the main thread for the on_main_thread checks.
  s.main_thread = std::this_thread::get_id();
  s.queue = start_queue();
  return s;
}

bool EventKitSync::access_granted() const { return authorization(Entity::Event) == FULL_ACCESS; }
bool EventKitSync::reminders_access_granted() const { return authorization(Entity::Reminder) == FULL_ACCESS; }

AccessRequest EventKitSync::request_access() {
  auto req = std::make_shared<std::atomic<std::uint8_t>>(0);
  // A store that cannot be made is a refusal.
  make_store(store);
  // The answer is decided here on the caller's thread, and the queue thread only publishes it: the
  // atomic reads 0 until that job runs, then 1 or 255.
  bool granted = access_granted();
  queue->post([req, granted] { req->store(granted ? 1 : 255); });
  return req;
}

AccessRequest EventKitSync::request_reminders_access() {
  auto req = std::make_shared<std::atomic<std::uint8_t>>(0);
  make_store(store);
  bool granted = reminders_access_granted();
  queue->post([req, granted] { req->store(granted ? 1 : 255); });
  return req;
}

SyncResult<std::vector<FetchedEvent>> EventKitSync::fetch_bkl_events() const {
  // Access is checked before the thread, so a refused caller off the main thread gets the refusal
  // rather than NOT_MAIN.
  if (!access_granted()) return refused(store, Entity::Event);
  if (!on_main_thread()) return std::unexpected(SyncError::store(NOT_MAIN));
  std::int64_t now = now_unix ? now_unix() : system_now();
  // EVENTS_BACK is 365 days and EVENTS_AHEAD 730 days in seconds, so the window spans three years
  // around now.
  auto events = ical_store::events_between(store, now - EVENTS_BACK, now + EVENTS_AHEAD);
  if (!events) return store_error(events.error());
  std::vector<FetchedEvent> out;
  for (auto& e : *events) {
    auto id = bkl_note_id(e.url);
    if (!id) continue;
    out.push_back(FetchedEvent{*id, e.title, LocalDateTime::from_unix_local(e.start), std::move(e)});
  }
  return out;
}

SyncResult<void> EventKitSync::fetch_bkl_reminders(ReminderSender sender) {
  if (!reminders_access_granted()) return refused(store, Entity::Reminder);
  // std::function needs a copyable callable and ReminderSender is move-only, so it is shared
  // through a pointer; the store is copied so the job never touches the bridge.
  auto slot = std::make_shared<ReminderSender>(std::move(sender));
  ical_store::LocalStore st = store;
  queue->post([slot, st] {
    // A store that cannot be read sends nothing: the receiver sees the channel close.
    auto all = ical_store::reminders(st);
    if (all) slot->send(extract_reminder_items(*all));
  });
  return {};
}

SyncResult<void> EventKitSync::upsert_event(const Calendar& calendar, const std::optional<FetchedEvent>& existing,
                                            const std::string& note_id, const std::string& title,
                                            const LocalDateTime& due) const {
  if (!on_main_thread()) return std::unexpected(SyncError::store(NOT_MAIN));
  ical_store::Event e = existing ? existing->event : ical_store::Event{};
  e.title = title;
  e.start = due.unix_secs;
  // Each event lasts EVENT_LENGTH, one hour: a due of 1000 gives an end of 4600.
  e.end = due.unix_secs + EVENT_LENGTH;
  // An id with space or control bytes leaves the URL as it was on the existing event, or unset on
  // a new one.
  if (auto url = url_if_it_forms(note_id)) e.url = url;
  e.calendar = calendar.id;
  // With a batch open the change is only gathered; otherwise it is written to the store at once.
  return store_result(open_batch ? ical_store::save_event(*open_batch, e) : ical_store::save_event(store, e));
}

SyncResult<void> EventKitSync::remove_event(const FetchedEvent& event) const {
  return store_result(open_batch ? ical_store::remove_event(*open_batch, event.event)
                                 : ical_store::remove_event(store, event.event));
}

SyncResult<void> EventKitSync::upsert_reminder(const Calendar& list, const std::optional<FetchedReminder>& existing,
                                               const std::string& note_id, const std::string& title,
                                               const LocalDateTime& due, bool done) const {
  if (!on_main_thread()) return std::unexpected(SyncError::store(NOT_MAIN));
  ical_store::Reminder r = existing ? existing->reminder : ical_store::Reminder{};
  // The wall clock at the due time's own offset, written as a floating time.
  Civil c = due.civil();
  r.due = ical_store::DueComponents{c.year, c.month, c.day, c.hour, c.minute, c.second};
  r.title = title;
  if (auto url = url_if_it_forms(note_id)) r.url = url;
  r.completed = done;
  r.calendar = list.id;
  return store_result(open_batch ? ical_store::save_reminder(*open_batch, r) : ical_store::save_reminder(store, r));
}

SyncResult<void> EventKitSync::set_reminder_completed(const FetchedReminder& reminder, bool done) const {
  // Every other field, title, due and URL included, is written back as it was fetched.
  ical_store::Reminder r = reminder.reminder;
  r.completed = done;
  return store_result(open_batch ? ical_store::save_reminder(*open_batch, r) : ical_store::save_reminder(store, r));
}

SyncResult<void> EventKitSync::remove_reminder(const FetchedReminder& reminder) const {
  return store_result(open_batch ? ical_store::remove_reminder(*open_batch, reminder.reminder)
                                 : ical_store::remove_reminder(store, reminder.reminder));
}

SyncResult<Calendar> find_or_create_titled_calendar(const EventKitSync& sync, Entity entity) {
  auto all = ical_store::calendars(sync.store, entity);
  if (!all) return store_error(all.error());
  for (const auto& c : *all) {
    // The title must match exactly, and the first match wins.
    if (c.title == CALENDAR_TITLE) return c;
  }
  // The local store has one source, a local one.
  if (!pick_source({Source{"local", 0}})) return std::unexpected(SyncError{SyncError::NoSource{}});
  auto made = ical_store::create_calendar(sync.store, entity, std::string(CALENDAR_TITLE));
  if (!made) return store_error(made.error());
  return *made;
}

SyncResult<Calendar> EventKitSync::find_or_create_calendar() const {
  return find_or_create_titled_calendar(*this, Entity::Event);
}

SyncResult<Calendar> EventKitSync::default_or_fallback_list() const {
  // The store's default reminders list wins; only without one is a "Brisklet" list found or made.
  auto list = ical_store::default_reminders_list(store);
  if (list) return *list;
  return find_or_create_titled_calendar(*this, Entity::Reminder);
}

WriteBatch::WriteBatch(EventKitSync& sync) : sync_(sync) {
  // A joining batch keeps own_ empty, so its commit and destructor leave the outer batch alone.
  if (sync_.open_batch) return;  // joins the batch already open
  own_ = std::make_shared<ical_store::Batch>(ical_store::Batch{sync_.store, {}});
  sync_.open_batch = own_;
}

WriteBatch::~WriteBatch() {
  // An owning batch that was never committed is dropped here with its gathered changes; after
  // commit, open_batch is already empty.
  if (own_ && sync_.open_batch == own_) sync_.open_batch.reset();
}

SyncResult<void> WriteBatch::commit() {
  if (!own_ || sync_.open_batch != own_) return {};
  // Closing first sends later writes straight to the store, and a second commit finds nothing and
  // returns success.
  sync_.open_batch.reset();
  return store_result(ical_store::write_batch(*own_));
}

SyncResult<void> write_together(EventKitSync& sync, const std::function<SyncResult<void>()>& steps) {
  WriteBatch batch(sync);
  // commit runs whatever the steps returned; a failed write is returned in place of the steps' own
  // error.
  auto done = steps();
  auto written = batch.commit();
  if (!written) return written;
  return done;
}

}  // namespace bkl_platform_mac::eventkit

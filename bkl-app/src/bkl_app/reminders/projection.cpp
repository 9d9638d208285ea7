/*
 * Mirrors the board's notes one way into an external calendar and reminders store. The frame loop
 * calls step_calendar and step_reminders_mirror; each acts only while its mirror is on and dirty,
 * and only once the MIRROR_GATE has passed. A calendar pass runs at once; a reminders pass first
 * fetches the store's list over a channel and applies the plan on a later frame that receives it,
 * with at most one fetch in flight. A failure is reported each time, toasted once until a pass
 * with changes succeeds, and leaves the mirror dirty so it is retried. exit_flush_projections does
 * the work still pending at quit.
 */
#include "bkl_app/reminders/projection.hpp"

#include <fmt/core.h>

#include <map>

#include "bkl_app/stickers/layout_save_steps.hpp"
#include "bkl_app/stickers/actions.hpp"
#include "bkl_app/app.hpp"
#include "bkl_app/frame.hpp"
#include "bkl_core/calendar_sync.hpp"
#include "bkl_core/reminders_sync.hpp"

namespace bkl_app::projection {

using app::App;
using app::BoardState;
namespace cs = bkl_core::calendar_sync;
namespace rs = bkl_core::reminders_sync;

eventkit::EventKitSync& event_kit(Mirrors& m) {
  // The factory runs only on the first call; later calls return the same object, so the reference
  // is good as long as m is.
  if (!m.event_kit) m.event_kit.emplace(m.make_event_kit());
  return *m.event_kit;
}

// A disabled mirror stays clean, so its step never starts a pass.
void mark_dirty(Mirrors& m) {
  if (m.calendar_sync_on) m.calendar_dirty = true;
  if (m.reminders_sync_on) m.reminders_dirty = true;
}

namespace {

// Why a mirror pass failed, in the user's language; the store's own words follow in parentheses.
std::string sync_reason(const bkl_ui::i18n::I18n& i18n, const eventkit::SyncError& error) {
  if (std::holds_alternative<eventkit::SyncError::NotAuthorized>(error.value)) return i18n.tr("sync-not-authorized");
  if (std::holds_alternative<eventkit::SyncError::NoSource>(error.value)) return i18n.tr("sync-no-source");
  const std::string& said = std::get<eventkit::SyncError::EventKit>(error.value).text;
  // A fetch that ended without a list brings no words of the store's to add.
  if (said.empty()) return i18n.tr("sync-store-failed");
  // E.g. a store text "X" gives the failure-os-words message with the translated store failure as
  // what and the translated "X" as os.
  return i18n.tr("failure-os-words", bkl_ui::i18n::Args{{"what", i18n.tr("sync-store-failed")},
                                                        {"os", bkl_ui::i18n::os_words(i18n, said)}});
}

}  // namespace

// Every failure is logged at "degrade"; the toast appears only if none has shown since the flag
// was last cleared; dirty is set so the next gated step fetches again.
void rem_proj_err(Mirrors& m, const Around& around, const eventkit::SyncError& error) {
  std::string text = error.display();
  around.ports.report(fmt::format("bkl-app: reminders reconcile failed: {}", text), "degrade");
  if (!m.reminders_error_shown) {
    m.reminders_error_shown = true;
    app::board_toast_beside(around.handles, around.ports,
                         around.i18n.tr("reminders-sync-failed", bkl_ui::i18n::reason_args(sync_reason(around.i18n, error))));
  }
  m.reminders_dirty = true;
}

void reminders_apply(Mirrors& m, const Around& around,
                     eventkit::SyncResult<std::vector<eventkit::FetchedReminder>> fetched) {
  if (!fetched) {
    rem_proj_err(m, around, fetched.error());
    return;
  }
  std::vector<rs::ReminderItem> items;
  around.board->with([&](BoardState& b) {
    // Snapshot taken under the board's lock; each note becomes an item, done as a plain flag.
    for (const auto& n : b.notes()) items.push_back(rs::ReminderItem{n.id, n.title, n.due, n.done.has_value()});
  });
  std::vector<rs::ExistingReminder> existing;
  std::map<std::string, const eventkit::FetchedReminder*> by_id;
  for (const auto& r : *fetched) {
    existing.push_back(rs::ExistingReminder{r.note_id, r.title, r.due, r.completed});
    // Pointers into the fetched list, which lives for the whole call; a note id that appears twice
    // keeps its last entry.
    by_id[r.note_id] = &r;
  }
  // The plan is computed before the list is looked up, and a missing list fails the pass before
  // any write.
  auto steps = rs::plan(std::move(items), existing);
  auto& ek = event_kit(m);
  auto list = ek.default_or_fallback_list();
  if (!list) {
    rem_proj_err(m, around, list.error());
    return;
  }
  size_t up = 0, completed = 0, removed = 0;
  auto indexed = [&](const std::string& id) -> const eventkit::FetchedReminder* {
    auto it = by_id.find(id);
    return it == by_id.end() ? nullptr : it->second;
  };
  // The steps land in one write of the store; the first failure ends the pass.
  auto pass = eventkit::write_together(ek, [&]() -> eventkit::SyncResult<void> {
    for (const auto& step : steps) {
      eventkit::SyncResult<void> r;
      if (const auto* s = std::get_if<rs::ReminderOp::SetDone>(&step.op)) {
        if (const auto* f = indexed(s->note_id)) r = ek.set_reminder_completed(*f, s->done);
        // The counter counts the step even when no fetched reminder matches and no call is made.
        ++completed;
      } else if (const auto* d = std::get_if<rs::ReminderOp::Delete>(&step.op)) {
        if (const auto* f = indexed(d->note_id)) r = ek.remove_reminder(*f);
        ++removed;
      } else {
        const auto& item = std::get<rs::ReminderOp::Upsert>(step.op).item;
        std::optional<eventkit::FetchedReminder> old;
        if (const auto* f = indexed(item.note_id)) old = *f;
        // The plan gives upserts only for items with a due time.
        r = ek.upsert_reminder(*list, old, item.note_id, item.title, *item.due, item.done);
        ++up;
      }
      if (!r) return r;
    }
    return {};
  });
  // The counts of a failed pass are neither logged nor used.
  if (!pass) {
    rem_proj_err(m, around, pass.error());
    return;
  }
  // The error flag is cleared only by a pass that changed something, so a pass with no steps
  // leaves a toast already shown standing.
  if (up + completed + removed > 0) {
    m.reminders_error_shown = false;
    around.ports.report(fmt::format("bkl-app: reminders reconcile done (up={}, completed={}, rm={})", up, completed,
                                    removed),
                        "");
  }
}

// Only notes not done become items, so a note marked done drops out of the plan's items. The
// calendar is found or created and the events fetched before any write; either failure returns the
// error unchanged.
eventkit::SyncResult<std::pair<size_t, size_t>> calendar_reconcile(Mirrors& m, const Shared<BoardState>& board) {
  std::vector<cs::CalendarItem> items;
  board->with([&](BoardState& b) {
    for (const auto& n : b.notes()) {
      if (!n.done) items.push_back(cs::CalendarItem{n.id, n.title, n.due});
    }
  });
  auto& ek = event_kit(m);
  auto cal = ek.find_or_create_calendar();
  if (!cal) return std::unexpected(cal.error());
  auto fetched = ek.fetch_bkl_events();
  if (!fetched) return std::unexpected(fetched.error());
  std::vector<cs::ExistingEvent> existing;
  std::map<std::string, const eventkit::FetchedEvent*> by_id;
  for (const auto& e : *fetched) {
    existing.push_back(cs::ExistingEvent{e.note_id, e.title, e.start});
    by_id[e.note_id] = &e;
  }
  size_t up = 0, removed = 0;
  // The steps land in one write of the store; the first failure ends the pass.
  auto pass = eventkit::write_together(ek, [&]() -> eventkit::SyncResult<void> {
    // The plan is computed once, as the loop's range, from the items moved in.
    for (const auto& step : cs::plan(std::move(items), existing)) {
      eventkit::SyncResult<void> r;
      if (const auto* d = std::get_if<cs::CalendarOp::Delete>(&step.op)) {
        if (auto it = by_id.find(d->note_id); it != by_id.end()) r = ek.remove_event(*it->second);
        ++removed;
      } else {
        const auto& item = std::get<cs::CalendarOp::Upsert>(step.op).item;
        std::optional<eventkit::FetchedEvent> old;
        if (auto it = by_id.find(item.note_id); it != by_id.end()) old = *it->second;
        r = ek.upsert_event(*cal, old, item.note_id, item.title, *item.due);
        ++up;
      }
      if (!r) return r;
    }
    return {};
  });
  if (!pass) return std::unexpected(pass.error());
  return std::make_pair(up, removed);
}

void step_calendar(Mirrors& m, const Around& around) {
  if (!m.calendar_sync_on || !m.calendar_dirty) return;
  // While the gate since the last pass is running this returns with dirty still set; e.g. a pass
  // at 0 s and a change at 0.5 s give the next pass at 2 s.
  if (!frame::timer_due(m.calendar_at, around.ports.now(), MIRROR_GATE)) return;
  m.calendar_dirty = false;
  auto r = calendar_reconcile(m, around.board);
  if (!r) {
    std::string text = r.error().display();
    around.ports.report(fmt::format("bkl-app: calendar reconcile failed (retry after debounce): {}", text),
                        "degrade");
    if (!m.calendar_error_shown) {
      m.calendar_error_shown = true;
      app::board_toast_beside(around.handles, around.ports,
                           around.i18n.tr("calendar-sync-failed", bkl_ui::i18n::reason_args(sync_reason(around.i18n, r.error()))));
    }
    // Marked again so the pass is retried on a later frame after the gate, as the log line says.
    m.calendar_dirty = true;
    return;
  }
  if (r->first + r->second > 0) {
    m.calendar_error_shown = false;
    around.ports.report(fmt::format("bkl-app: calendar reconcile done (up={}, rm={})", r->first, r->second), "");
  }
}

void step_reminders_mirror(Mirrors& m, const Around& around) {
  // Collects a fetch started on an earlier frame; while it is still Empty the whole step returns,
  // so no second fetch starts even when dirty.
  if (m.reminders_fetch) {
    std::vector<eventkit::FetchedReminder> list;
    switch (m.reminders_fetch->try_recv(list)) {
      case eventkit::ReminderReceiver::Poll::Empty:
        return;  // at most one fetch in flight
      case eventkit::ReminderReceiver::Poll::Ready:
        // Dropped before applying, so a later dirty step can start a fresh fetch.
        m.reminders_fetch.reset();
        reminders_apply(m, around, std::move(list));
        break;
      case eventkit::ReminderReceiver::Poll::Closed:
        // The store could not be read: a failed fetch, said and tried again, never a silence
        // that leaves the mirror stale.
        m.reminders_fetch.reset();
        around.ports.report("bkl-app: the reminders fetch ended without a list: the store could not be read", "degrade");
        // An empty store text makes sync_reason give the plain store-failed words, without the
        // store's own.
        rem_proj_err(m, around, eventkit::SyncError::store({}));
        break;
    }
  }
  if (!m.reminders_sync_on || !m.reminders_dirty) return;
  // The gate counts from the previous start, so it is stamped only when it has expired.
  if (!frame::timer_due(m.reminders_sync_at, around.ports.now(), MIRROR_GATE)) return;
  // Cleared before the fetch starts, so a change marked while it runs brings one more pass after
  // this one.
  m.reminders_dirty = false;
  // The sender goes to the fetch; the receiver is kept in the mirrors for later frames to poll.
  auto [tx, rx] = eventkit::reminder_channel();
  auto started = event_kit(m).fetch_bkl_reminders(std::move(tx));
  if (started) {
    m.reminders_fetch.emplace(std::move(rx));
  } else {
    rem_proj_err(m, around, started.error());
  }
}

// Order: the reminder state is saved first, then a dirty calendar is reconciled without the gate,
// then a fetch already Ready is applied; a fetch still running is dropped unread.
void exit_flush_projections(App& app) {
  if (app.vault.reminders_state_dirty) {
    if (auto st = layout_save_steps::save_reminders_now(app.stickers, app.vault, app.ports); !st) {
      app.ports.report(
          fmt::format("bkl-app: exit reminders.json flush failed (refire on restart): {}", st.error().text), "error");
    }
  }
  auto& m = app.mirrors;
  const Around around{app.vault.board, app.handles, app.ports, app.i18n()};
  if (m.calendar_dirty) {
    auto r = calendar_reconcile(m, around.board);
    if (!r) {
      app.ports.report(
          fmt::format("bkl-app: exit calendar flush failed (reconciles on next launch): {}", r.error().display()),
          "degrade");
    } else if (r->first + r->second > 0) {
      app.ports.report(fmt::format("bkl-app: exit calendar flush done (up={}, rm={})", r->first, r->second), "");
    }
    // Cleared even after a failure, as the log says the next launch reconciles.
    m.calendar_dirty = false;
  }
  if (m.reminders_fetch) {
    auto rx = std::move(*m.reminders_fetch);
    m.reminders_fetch.reset();
    std::vector<eventkit::FetchedReminder> list;
    if (rx.try_recv(list) == eventkit::ReminderReceiver::Poll::Ready) reminders_apply(m, around, std::move(list));
  }
  // An enabled mirror is left due for a full pass the next time its step runs, whatever the flush
  // did.
  m.reminders_dirty = m.reminders_sync_on;
}

}  // namespace bkl_app::projection

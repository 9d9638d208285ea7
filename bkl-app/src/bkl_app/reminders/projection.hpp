#pragma once
// The one-way mirror of the notes' reminder times into the calendar "Brisklet" (as events) and
// the reminders list (as reminders): one pass of each, their failure reports, the frame loop's
// gates, and the flush on the way out.
#include <chrono>
#include <functional>
#include <optional>
#include <utility>

#include "bkl_app/ports.hpp"
#include "bkl_platform_mac/eventkit.hpp"

namespace bkl_app::app {
struct App;
}

namespace bkl_app::projection {

namespace eventkit = bkl_platform_mac::eventkit;
using namespace std::chrono_literals;

inline constexpr auto MIRROR_GATE = 2s;

struct Mirrors {
  bool calendar_sync_on{false};
  bool reminders_sync_on{false};
  bool calendar_dirty{false};
  bool reminders_dirty{false};
  bool calendar_error_shown{false};
  bool reminders_error_shown{false};
  std::optional<Instant> calendar_at{};
  std::optional<Instant> reminders_sync_at{};
  // Created on first use and kept for the run.
  std::optional<eventkit::EventKitSync> event_kit{};
  std::optional<eventkit::ReminderReceiver> reminders_fetch{};
  // How the bridge is made; the local store in the configuration root unless a test says.
  std::function<eventkit::EventKitSync()> make_event_kit{[] { return eventkit::EventKitSync::create(); }};
};

// The calendar bridge, created on first need and kept for the run.
eventkit::EventKitSync& event_kit(Mirrors& m);

// Marks the enabled mirrors for a pass.
void mark_dirty(Mirrors& m);

// One reminders pass on a fetched list, or the report of a failed fetch.
void reminders_apply(app::App& app, eventkit::SyncResult<std::vector<eventkit::FetchedReminder>> fetched);
void rem_proj_err(app::App& app, const eventkit::SyncError& error);
// One calendar pass: (events created or updated, events removed).
eventkit::SyncResult<std::pair<size_t, size_t>> calendar_reconcile(app::App& app);
// On quit and restart: the reminder state, a pending calendar pass, a fetch result already waiting.
void exit_flush_projections(app::App& app);

// Frame loop: the calendar pass behind its gate, then the reminders fetch and its result.
void step_calendar(app::App& app);
void step_reminders_mirror(app::App& app);

}  // namespace bkl_app::projection

#pragma once
// The one-way mirror of the notes' reminder times into the calendar "Brisklet" (as events) and
// the reminders list (as reminders): one pass of each, their failure reports, the frame loop's
// gates, and the flush on the way out.
#include <chrono>
#include <functional>
#include <optional>
#include <utility>

#include "bkl_app/cells.hpp"
#include "bkl_app/ports.hpp"
#include "bkl_platform_mac/eventkit.hpp"
#include "bkl_ui/board/board_handles.hpp"
#include "bkl_ui/i18n.hpp"
#include "bkl_ui/state/state.hpp"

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

// What a mirror pass reads and speaks through: the open vault's board, the log and the clock,
// the board window's toast, the language.
struct Around {
  const Shared<bkl_ui::state::BoardState>& board;
  const bkl_ui::board_window::BoardHandles& handles;
  const Ports& ports;
  bkl_ui::i18n::I18n i18n;
};

// One reminders pass on a fetched list, or the report of a failed fetch.
void reminders_apply(Mirrors& m, const Around& around,
                     eventkit::SyncResult<std::vector<eventkit::FetchedReminder>> fetched);
void rem_proj_err(Mirrors& m, const Around& around, const eventkit::SyncError& error);
// One calendar pass: (events created or updated, events removed).
eventkit::SyncResult<std::pair<size_t, size_t>> calendar_reconcile(Mirrors& m,
                                                                     const Shared<bkl_ui::state::BoardState>& board);
// On quit and restart: the reminder state, a pending calendar pass, a fetch result already waiting.
void exit_flush_projections(app::App& app);

// Frame loop: the calendar pass behind its gate, then the reminders fetch and its result.
void step_calendar(Mirrors& m, const Around& around);
void step_reminders_mirror(Mirrors& m, const Around& around);

}  // namespace bkl_app::projection

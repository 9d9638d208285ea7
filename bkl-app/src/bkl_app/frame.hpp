#pragma once
// One frame of the shell, run once per pass of the window loop on the main thread.
#include <chrono>
#include <string>
#include <vector>

#include "bkl_app/app.hpp"

namespace bkl_gui {
struct GuiContext;
}

namespace bkl_app::frame {

using namespace std::chrono_literals;

inline constexpr auto REMIND_PERIOD = 30s;
inline constexpr auto SNAPSHOT_PERIOD = 3600s;
inline constexpr size_t SNAPSHOTS_KEPT = 14;
inline constexpr auto HEALTH_PERIOD = 30s;
// How often the lock of a vault another instance holds is tried again.
inline constexpr auto LOCK_RETRY_PERIOD = 5s;
inline constexpr auto UPDATE_EXAMINE_PERIOD = 30s;
inline constexpr auto UPDATE_INTERVAL = 86'400s;
inline constexpr auto COMMIT_INTERVAL = 60s;
inline constexpr auto RAISE_LIFETIME = 1500ms;

// A timer that is none counts as expired; true also stamps it with now.
bool timer_due(std::optional<Instant>& last, Instant now, std::chrono::milliseconds period);

// The whole frame without the window registration (which needs the GUI context).
void frame_steps(app::App& app);
// The frame as the window loop runs it: the steps, then the windows of this frame.
void frame(app::App& app, bkl_gui::GuiContext& ctx);

// The steps, each over the parts it touches. A step that learns something the rest of the
// application must follow up (a reload, a moved due time) says so by its result, and the frame
// does the follow-up.
// The in-window animation durations, from the system's motion setting (zero when reduced).
void step_motion_durations();
// Applies the external events; a quit ends the process inside.
void step_ext_events(app::App& app);
// The watcher's news merged into the board, path by path or by a whole reload; true when the
// board changed and after_reload is due.
bool step_watcher(app::OpenVault& vault, const app::BoardHandles& board, const Ports& ports);
// What follows every reload, whole or path by path: the vault counts as reachable, the stickers
// of vanished notes close, reminders poll at once and the mirrors are marked.
void after_reload(app::App& app);
void step_ui_commands(app::App& app);
// Fires the due reminders and saves their state; true when a repeating note's due time moved
// (the mirrors follow it).
bool step_reminders(app::OpenVault& vault, const app::BoardHandles& board, const Ports& ports,
                    const bkl_ui::i18n::I18n& i18n);
// The reminder-toast test hook: a fresh reminder toast on every open sticker whose toast is
// missing or has run out.
void step_due_toast_probe(app::Stickers& stickers, const Ports& ports);
// The activation self-test's step, with the milliseconds since start, while it is on.
void step_activation_self_test(bkl_sys::system::Platform* sys, uint64_t started_ms);
// Closes the editors of departed stickers and applies the editors' events.
void step_editor_events(app::App& app);
// Writes the notes whose typing pause is over; false when a write failed (kept for a retry).
bool step_note_writes(app::OpenVault& vault, const app::BoardHandles& board, const Ports& ports,
                      const bkl_ui::i18n::I18n& i18n);
void step_layout_save(app::Stickers& stickers, app::OpenVault& vault, const Ports& ports);
void step_history(app::OpenVault& vault, app::Background& bg, const Ports& ports, bool history_on);
void step_snapshot(app::OpenVault& vault, app::Background& bg, const Ports& ports);
// The health poll; true when it read the board again, so the stickers are to show what it read.
bool step_vault_health(app::OpenVault& vault, app::Stickers& stickers, const app::BoardHandles& board,
                       const Ports& ports, const bkl_ui::i18n::I18n& i18n);
// True when the daily update check is due (and stamps the next one).
bool step_update_schedule(app::Timers& timers, Instant now);
void step_raise_requests(app::Stickers& stickers, bkl_sys::system::Platform* sys, const Ports& ports);

// The lock follows the folder at the vault's path: when that folder was replaced, the lock is
// taken in the new one; when another instance holds it, this one says so (on the board too),
// shows the vault as lost and stops writing there, and tries the lock again every few seconds:
// once it is let go, the changes that waited are written.
void step_vault_lock(app::OpenVault& vault, const app::BoardHandles& board, const Ports& ports,
                     const bkl_ui::i18n::I18n& i18n);

// Every pending note written at once (after the vault came back), once the writer thread is idle
// and with the retry waits cleared; outcomes dropped. Nothing is written while another instance
// holds the vault.
void pipeline_flush(app::OpenVault& vault);
// Waits until the vault's writer thread is idle and takes what landed into the pipeline: the
// synchronous flushes call it first, so no write of the thread lands after theirs.
void settle_note_writes(app::OpenVault& vault);
// Moves the board's changed ids into the pipeline.
void mark_dirty_pending(app::OpenVault& vault, const Ports& ports);

}  // namespace bkl_app::frame

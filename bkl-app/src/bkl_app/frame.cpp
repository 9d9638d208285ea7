#include "bkl_app/frame.hpp"

// Sections, in the order a frame runs them:
//   1. timers
//   2. external events and UI commands (dispatch lives in dispatch_*.cpp)
//   3. watcher signal
//   4. reminders, then the editors' events (editor_intake.cpp)
//   5. note writes and layout save
//   6. background work: history commits and the daily snapshot
//   7. vault health and the update schedule
//   8. raise requests and sticker motion
//   (the calendar and reminders mirrors run after them, in projection.cpp)
//   9. the frame as the window loop runs it

#include <fmt/core.h>

#include <algorithm>
#include <cerrno>

#include "bkl_app/frame_due.hpp"
#include "bkl_app/stickers/actions.hpp"
#include "bkl_app/stickers/layout_save_steps.hpp"
#include "bkl_app/chrome/board_shell.hpp"
#include "bkl_app/chrome/window_focus.hpp"
#include "bkl_app/tray/window_menu.hpp"
#include "bkl_app/dispatch/dispatch.hpp"
#include "bkl_app/vault/history_commit.hpp"
#include "bkl_app/vault/keep_waiting.hpp"
#include "bkl_app/vault/left_out.hpp"
#include "bkl_app/vault/startup_scan.hpp"
#include "bkl_app/vault/vault_resolve.hpp"
#include "bkl_app/reminders/notify_text.hpp"
#include "bkl_app/reminders/projection.hpp"
#include "bkl_app/stickers/sticker_motion.hpp"
#include "bkl_app/editor/editor_intake.hpp"
#include "bkl_app/editor/typed_orphans.hpp"
#include "bkl_app/tray/tray_setup.hpp"
#include "bkl_app/stickers/windows.hpp"
#include "bkl_core/git_history.hpp"
#include "bkl_core/tasks_compat.hpp"
#include "bkl_core/snapshot.hpp"
#include "bkl_gui/context.hpp"
#include "bkl_platform_mac/degrade.hpp"
#include "bkl_platform_mac/motion.hpp"
#include "bkl_ui/board/board_groups.hpp"
#include "bkl_ui/look/motion.hpp"
#include "bkl_ui/sticker_ntv/sticker_ntv.hpp"

namespace bkl_app::frame {

using app::App;
using app::BoardState;
namespace fs = std::filesystem;

// --- 1. Timers --------------------------------------------------------------------------------

bool timer_due(std::optional<Instant>& last, Instant now, std::chrono::milliseconds period) {
  if (last && now - *last < period) return false;
  last = now;
  return true;
}

// --- 2. External events and UI commands -------------------------------------------------------

void step_ext_events(App& app) {
  for (auto& ev : app.ext->drain()) {
    // A quit ends the process inside this call.
    dispatch::apply_ext(app, ev);
  }
}

void step_ui_commands(App& app) {
  for (auto& cmd : bkl_ui::state::drain_cmds(*app.cmds)) dispatch::apply_cmd(app, cmd);
}

// --- 3. Watcher signal ------------------------------------------------------------------------

bool step_watcher(app::OpenVault& vault, const app::BoardHandles& board, const Ports& ports) {
  if (!vault.watcher_rx) return false;
  // Changes seen while the whole scan is read wait for it: they are merged onto the whole board.
  if (startup_scan::pending(vault)) return false;
  auto changes = vault.watcher_rx->try_recv_changes();
  if (!changes) return false;
  auto& health = vault.vault_health;
  // Outside changes to a few note files, already read by the watcher, are merged path by path;
  // while the vault is lost only the whole reload can tell it is back.
  if (!changes->full && !health.lost) {
    if (changes->paths.empty()) return false;
    bool merged = vault.board->with([&](BoardState& b) { return b.apply_path_changes(changes->paths); });
    if (merged) return true;
  }
  bool wipe = vault.board->with([&](BoardState& b) { return health.wipe_would_occur(b); });
  if (wipe) {
    ports.report(
        "bkl-app: watcher event hit empty-mount-point shell guard -- skipping reload, staying lost (prevents "
        "whole-board wipe)",
        "warn");
    return false;
  }
  auto st = vault.board->with([](BoardState& b) { return b.reload(); });
  if (!st) {
    ports.report(fmt::format("bkl-app: reload failed: {}", st.error().text), "error");
    health.mark_lost(st.error().text);
    app::sync_vault_banner(board, health);
    return false;
  }
  return true;
}

void after_reload(App& app) {
  if (app.vault.vault_health.note_reload_ok()) pipeline_flush(app.vault);
  // A folder renamed in at the vault's path shows first as a reload of the whole vault.
  step_vault_lock(app.vault, app.handles, app.ports, app.i18n());
  left_out::report_scan_problems(app.vault, app.handles, app.ports, app.i18n());
  app.ntv_refresh_due = true;
  typed_orphans::hold(app);
  app::prune_ghost_floats(app.stickers, app.vault.board);
  app::sync_vault_banner(app.handles, app.vault.vault_health);
  app.vault.remind_at.reset();
  projection::mark_dirty(app.mirrors);
}

// --- 4. Reminders -----------------------------------------------------------------------------

bool step_reminders(app::OpenVault& vault, const app::BoardHandles& board, const Ports& ports,
                    const bkl_ui::i18n::I18n& i18n) {
  // A partial board would take the notes not read yet for deleted ones.
  if (startup_scan::pending(vault)) return false;
  if (!timer_due(vault.remind_at, ports.now(), REMIND_PERIOD)) return false;
  auto now = ports.local_now();
  std::vector<bkl_core::remind::FiredReminder> fired;
  std::vector<bkl_core::model::Note> copies;
  bool moved = false;
  vault.board->with([&](BoardState& b) {
    // Only notes with a due time can fire, and the reminders read none of a body: copying just
    // those fields keeps a poll of 10,000 notes from copying every body (30 MB) each time.
    for (const auto& n : b.notes()) {
      if (!n.due) continue;
      bkl_core::model::Note c;
      c.id = n.id;
      // The notification names the note as the board lists it.
      c.title = bkl_ui::board_window::shown_title(n);
      c.due = n.due;
      c.done = n.done;
      c.repeat = n.repeat;
      copies.push_back(std::move(c));
    }
    fired = vault.reminders.poll(now, copies);
    for (const auto& r : fired) {
      const auto* n = b.get(r.id);
      if (!n || !n->repeat || !n->due) continue;
      if (auto next = bkl_core::remind::next_occurrence(*n->due, *n->repeat, now)) {
        b.set_due(r.id, *next);
        moved = true;
      }
    }
  });
  if (!fired.empty()) vault.reminders_state_dirty = true;
  // Written on the layout thread: a reminder that fires never waits for the disk.
  if (vault.reminders_state_dirty && !vault.lock_elsewhere) layout_save_steps::save_reminders(vault, ports);
  // Notifications off: the board slides in with a toast naming the notes due, every one of them
  // when several are due at once, and holds only while the toast shows.
  const bool blocked = !fired.empty() && ports.notifications_disabled && ports.notifications_disabled();
  std::vector<std::string> titles;
  for (const auto& r : fired) {
    std::optional<std::string> repeat;
    for (const auto& n : copies) {
      if (n.id == r.id) repeat = n.repeat;
    }
    // Posted by a worker: a burst of reminders never holds up a frame.
    // The notification shows the title as the sticker does: without the markers kept for
    // task-list tools, and a name for a note that has no title of its own.
    std::string title(bkl_core::tasks_compat::strip_tasks_markers(r.title));
    if (title.empty()) title = i18n.tr("untitled");
    ports.notify(title, notify_text::due_notify_body(r.due, repeat, i18n));
    titles.push_back(std::move(title));
  }
  if (blocked) {
    std::string named;
    for (const auto& t : titles) named += (named.empty() ? "" : i18n.tr("list-separator")) + t;
    vault.due_toast = i18n.tr("reminder-notif-blocked", {{"title", named}});
    vault.due_toast_titles = std::move(titles);
    app::board_err_toast(board, ports, vault.due_toast);
  }
  return moved;
}

void step_due_toast_probe(app::Stickers& stickers, const Ports& ports) {
  const Instant now = ports.now();
  const auto due = bkl_core::datetime::LocalDateTime::from_unix_local(ports.local_now().unix_secs + 3600, 0);
  stickers.handles.due_toasts->with([&](auto& toasts) {
    for (const auto& f : stickers.frames) {
      auto it = toasts.find(f.id);
      if (it != toasts.end() && !it->second.expired(now)) continue;
      toasts[f.id] = bkl_ui::sticker_chrome::DueToast{due, std::nullopt, now};
    }
  });
}

// --- 5. Note writes and layout save -----------------------------------------------------------

void mark_dirty_pending(app::OpenVault& vault, const Ports& ports) {
  auto ids = vault.board->with([](BoardState& b) { return b.take_dirty(); });
  Instant now = ports.now();
  vault.pipeline->with([&](app::Pipeline& p) {
    for (auto& id : ids) p.mark(std::move(id), now);
  });
}

namespace {

// Outside versions that saves kept (in the conflicts archive, or outside the vault when the archive
// refused them): each named in the log and a toast.
void tell_outside_kept(const app::Board& vault_board, const app::BoardHandles& board, const Ports& ports,
                       const bkl_ui::i18n::I18n& i18n) {
  auto kept = vault_board->with([](BoardState& b) { return std::exchange(b.outside_kept, {}); });
  for (const auto& k : kept) {
    const bool damaged = k.why == bkl_ui::state::OutsideKept::Why::Damaged;
    ports.report(damaged ? fmt::format("bkl-app: {} had a header that could not be read; the file as it was is kept "
                                       "as \"{}\"",
                                       k.id, k.archived.string())
                         : fmt::format("bkl-app: {} was changed by another program since it was read; that version "
                                       "is kept as \"{}\"",
                                       k.id, k.archived.string()),
                 "warn");
    app::board_err_toast(board, ports,
                         i18n.tr(damaged ? "damaged-original-kept" : "outside-change-kept",
                                 {{"title", std::string(bkl_core::tasks_compat::strip_tasks_markers(k.title))},
                                  {"path", k.archived.string()}}));
  }
}

}  // namespace

namespace {

// What the pipeline learns of writes that landed: a success leaves it when the note was still
// what was written as it landed; a failure stays, with its error for the report. Taken before the
// board's dirty notes are marked, so a change made after a write landed is marked after this.
std::vector<bkl_core::write_pipeline::WriteOutcome> take_landed_writes(app::OpenVault& vault) {
  std::vector<bkl_core::write_pipeline::WriteOutcome> out;
  if (!vault.writes) return out;
  auto landed = vault.writes->take_landed();
  if (landed.empty()) return out;
  vault.pipeline->with([&](app::Pipeline& p) {
    for (auto& l : landed) {
      if (l.error) {
        (*vault.write_errors)[l.id] = *l.error;
        out.push_back({l.id, l.error->text});
        continue;
      }
      if (l.current) p.pending.erase(l.id);
      out.push_back({l.id, std::nullopt});
    }
  });
  return out;
}

}  // namespace

void settle_note_writes(app::OpenVault& vault) {
  if (!vault.writes) return;
  vault.writes->wait_idle();
  (void)take_landed_writes(vault);
}

bool step_note_writes(app::OpenVault& vault, const app::BoardHandles& board, const Ports& ports,
                      const bkl_ui::i18n::I18n& i18n) {
  // The writes that landed since the last frame, then new ones for the notes due and not being
  // written: the disk work runs on the vault's writer thread, never in the frame.
  auto outcomes = take_landed_writes(vault);
  if (vault.writes) {
    for (const auto& title : vault.writes->take_kept_nowhere()) {
      app::board_toast_beside(board, ports, i18n.tr("typing-kept-nowhere", {{"title", title}}));
    }
  }
  mark_dirty_pending(vault, ports);
  // Another instance holds the vault: the changes wait in memory, nothing is written there, and
  // their text is kept meanwhile.
  if (vault.lock_elsewhere) {
    keep_waiting::step(vault, ports, keep_waiting::pending_ids(vault));
    return false;
  }
  Instant now = ports.now();
  auto& retry = vault.write_retry;
  std::vector<std::string> due, waiting;
  vault.pipeline->with([&](app::Pipeline& p) {
    if (!vault.writes) {
      // A vault without a writer thread writes in the frame, through the pipeline's writer.
      std::vector<std::string> ids;
      for (const auto& [id, at] : p.pending) {
        if (retry.due(id, now)) ids.push_back(id);
      }
      auto written = p.write_now(std::move(ids));
      outcomes.insert(outcomes.end(), written.begin(), written.end());
      return;
    }
    for (const auto& [id, at] : p.pending) {
      if (!retry.due(id, now)) waiting.push_back(id);
      else if (!vault.writes->busy_with(id)) due.push_back(id);
    }
  });
  keep_waiting::step(vault, ports, waiting);
  std::vector<bkl_ui::state::NoteWrite> jobs;
  std::vector<std::string> nothing;
  vault.board->with([&](BoardState& b) {
    for (const auto& id : due) {
      if (auto w = b.take_note_write(id)) {
        jobs.push_back(std::move(*w));
      } else {
        // A note without a file is written as nothing, as the pipeline's writer does.
        b.mark_written(id);
        nothing.push_back(id);
      }
    }
  });
  if (!nothing.empty()) {
    vault.pipeline->with([&](app::Pipeline& p) {
      for (const auto& id : nothing) p.pending.erase(id);
    });
  }
  for (auto& w : jobs) (void)vault.writes->submit(std::move(w));
  bool wrote = false;
  bool failed = false;
  for (const auto& o : outcomes) {
    if (!o.error) {
      retry.succeeded(o.id);
      wrote = true;
      continue;
    }
    retry.failed(o.id, now);
    if (failed) continue;
    failed = true;
    // The outcome keeps only the text; the writer kept the error with its code.
    bkl_core::Error err{*o.error, 0};
    if (auto it = vault.write_errors->find(o.id); it != vault.write_errors->end()) err = it->second;
    auto kind = classify_write_error(err, vault.root);
    if (retry.line_due(now)) {
      ports.report(fmt::format("bkl-app: persist failed (kept dirty for retry): {} {}", o.id, *o.error), "error");
      app::board_err_toast(board, ports, fmt::format("{} {}", i18n.tr("error-save"), bkl_ui::i18n::os_words(i18n, *o.error)));
    }
    if (kind == WriteFailure::VaultLost) {
      vault.vault_health.mark_lost(*o.error);
      app::sync_vault_banner(board, vault.vault_health);
    }
  }
  vault.write_errors->clear();
  tell_outside_kept(vault.board, board, ports, i18n);
  if (failed) return false;
  if (wrote) vault.git_pending = true;
  // The layout waits for the notes' writes to land.
  return !vault.writes || !vault.writes->busy();
}

void step_layout_save(app::Stickers& stickers, app::OpenVault& vault, const Ports& ports) {
  layout_save_steps::step(stickers, vault, ports);
}

void pipeline_flush(app::OpenVault& vault) {
  settle_note_writes(vault);
  if (vault.lock_elsewhere) return;
  vault.write_retry.reset();
  vault.pipeline->with([](app::Pipeline& p) { p.flush_all_now(); });
}

// --- 6. Background work -----------------------------------------------------------------------

void step_history(app::OpenVault& vault, app::Background& bg, const Ports& ports, bool history_on) {
  if (!history_on) {
    vault.git_pending = false;
    return;
  }
  if (!vault.git_pending || vault.lock_elsewhere) return;
  auto now = ports.local_now();
  const bkl_core::git_history::CommitGate gate{
      .history_enabled = true, .changed = true, .in_flight = bg.git_busy->load(), .last = vault.last_commit};
  if (!bkl_core::git_history::commit_due(gate, now, COMMIT_INTERVAL)) return;
  vault.git_pending = false;
  vault.last_commit = now;
  const fs::path root = vault.root;
  bg.git_busy->store(true);
  auto busy = bg.git_busy;
  auto report = ports.report;
  auto told = bg.unreadable_told;
  bool started = ports.spawn("bkl-git-commit", [busy, root, now, report, told] {
    history_commit::run_commit(root, now, busy, report, told);
  });
  if (!started) {
    ports.report("bkl-app: git commit thread spawn failed (silent degrade)", "error");
    bg.git_busy->store(false);
  }
}

void step_snapshot(app::OpenVault& vault, app::Background& bg, const Ports& ports) {
  if (vault.lock_elsewhere || !timer_due(vault.snapshot_at, ports.now(), SNAPSHOT_PERIOD)) return;
  const fs::path root = vault.root;
  auto& busy = bg.snapshot_busy;
  // One at a time, never on the main thread: zipping a large vault takes seconds.
  if (busy->exchange(true)) return;
  auto flag = busy;
  auto now = ports.local_now();
  auto report = ports.report;
  auto told = bg.unreadable_told;
  bool started = ports.spawn("bkl-snapshot", [flag, root, now, report, told] {
    std::vector<std::string> left_out;
    auto r = bkl_core::snapshot::snapshot_daily(root, now, SNAPSHOTS_KEPT, &left_out);
    history_commit::name_left_out(left_out, root, told, report, "daily snapshot went on");
    if (!r) {
      report(fmt::format("bkl-app: daily snapshot failed (retry next hour, editing unaffected): {}", r.error().text),
             "error");
    } else if (*r) {
      report(fmt::format("bkl-app: daily snapshot written \"{}\"", (*r)->string()), "");
    }
    flag->store(false);
  });
  if (!started) busy->store(false);
}

// --- 7. Vault health and the update schedule --------------------------------------------------

bool step_vault_health(app::OpenVault& vault, app::Stickers& stickers, const app::BoardHandles& board,
                       const Ports& ports, const bkl_ui::i18n::I18n& i18n) {
  if (startup_scan::pending(vault)) return false;
  // The lock of a vault another instance holds is tried again sooner than the health check.
  if (vault.lock_elsewhere) step_vault_lock(vault, board, ports, i18n);
  if (!timer_due(vault.health_at, ports.now(), HEALTH_PERIOD)) return false;
  auto poll = vault.board->with([&](BoardState& b) { return vault.vault_health.poll(b); });
  left_out::report_scan_problems(vault, board, ports, i18n);
  if (poll == bkl_ui::state::VaultPoll::Lost) {
    app::sync_vault_banner(board, vault.vault_health);
  } else if (poll == bkl_ui::state::VaultPoll::Recovered) {
    pipeline_flush(vault);
    app::prune_ghost_floats(stickers, vault.board);
    app::sync_vault_banner(board, vault.vault_health);
  }
  step_vault_lock(vault, board, ports, i18n);
  // The board was read again (a vault that was lost or is held elsewhere): the stickers show it.
  return poll == bkl_ui::state::VaultPoll::Recovered;
}

namespace {

// The watcher still follows the folder that went away: it watches the one now at the path.
void watch_folder_at_path(app::OpenVault& vault, const Ports& ports, std::string_view why) {
  if (vault.watcher_stop) vault.watcher_stop->stop();
  vault.watcher_stop.reset();
  vault.watcher_rx.reset();
  auto own = vault.board->with([](BoardState& b) { return b.own_writes; });
  if (auto w = app::spawn_watcher_degraded(ports, vault.root, why, own)) {
    vault.watcher_rx.emplace(std::move(w->first));
    vault.watcher_stop = w->second;
  }
}

// While another instance holds the vault the lock is tried again now and then; once it is let go
// this instance holds the vault again and writes what waited, as any save does (a version the
// other instance wrote is kept first).
void try_lock_again(app::OpenVault& vault, const app::BoardHandles& board, const Ports& ports,
                    const bkl_ui::i18n::I18n& i18n) {
  if (!timer_due(vault.lock_retry_at, ports.now(), LOCK_RETRY_PERIOD)) return;
  // Taking the lock makes the folder; a folder that went away meanwhile is not made again.
  std::error_code ec;
  if (!fs::is_directory(vault.root, ec)) return;
  auto lock = bkl_core::single::VaultLock::acquire(vault.root);
  if (!lock || !lock->held()) return;
  vault.vault_lock = std::move(*lock);
  vault.lock_elsewhere = false;
  if (vault.keeper) vault.keeper->set_vault_held(false);
  ports.report(fmt::format("bkl-app: the other instance let go of vault {}; this one holds it again and writes what "
                           "waited",
                           vault.root.string()),
               "warn");
  vault.vault_health.note_reload_ok();
  app::sync_vault_banner(board, vault.vault_health);
  app::board_err_toast(board, ports, i18n.tr("vault-taken-back"));
  watch_folder_at_path(vault, ports, "folder taken back");
  vault.write_retry.reset();
}

}  // namespace

void step_vault_lock(app::OpenVault& vault, const app::BoardHandles& board, const Ports& ports,
                     const bkl_ui::i18n::I18n& i18n) {
  const std::string held_elsewhere = fmt::format("another instance holds this vault: {}", vault.root.string());
  if (vault.lock_elsewhere) {
    // A reload may have found the vault whole again; it still is another instance's.
    if (vault.vault_health.lost != held_elsewhere) {
      vault.vault_health.mark_held(held_elsewhere);
      app::sync_vault_banner(board, vault.vault_health);
    }
    try_lock_again(vault, board, ports, i18n);
    return;
  }
  if (!vault.vault_lock || vault.vault_lock->guards(vault.root) != false) return;
  auto lock = bkl_core::single::VaultLock::acquire(vault.root);
  if (!lock) {
    ports.report(fmt::format("bkl-app: the vault folder at {} was replaced and its single-instance lock could not be "
                             "taken (continuing without it): {}",
                             vault.root.string(), lock.error().text),
                 "degrade");
    vault.vault_lock.reset();
    return;
  }
  if (!lock->held()) {
    vault.vault_lock.reset();
    vault.lock_elsewhere = true;
    // Nothing is written into the vault while the other instance holds it, kept text included.
    if (vault.keeper) vault.keeper->set_vault_held(true);
    ports.report(fmt::format("bkl-app: another instance now holds vault {} \u2014 this one stops writing there",
                             vault.root.string()),
                 "error");
    vault.vault_health.mark_held(held_elsewhere);
    app::sync_vault_banner(board, vault.vault_health);
    // Said where the user types: the board comes in with it.
    app::board_err_toast(board, ports, i18n.tr("vault-held-elsewhere"));
    vault.lock_retry_at = ports.now();
    return;
  }
  vault.vault_lock = std::move(*lock);
  ports.report(fmt::format("bkl-app: the vault folder at {} was replaced; this instance now holds the new one",
                           vault.root.string()),
               "warn");
  watch_folder_at_path(vault, ports, "replaced folder");
}

bool step_update_schedule(app::Timers& timers, Instant now) {
  if (!timer_due(timers.update_examined_at, now, UPDATE_EXAMINE_PERIOD)) return false;
  if (!timers.next_update_check || now < *timers.next_update_check) return false;
  timers.next_update_check = now + UPDATE_INTERVAL;
  return true;
}

// --- 8. Raise requests and sticker motion ----------------------------------------------------

void step_raise_requests(app::Stickers& stickers, bkl_sys::system::Platform* sys, const Ports& ports) {
  sticker_motion::step_raise_requests(stickers, sys, ports);
  sticker_motion::step_motion(stickers, sys, ports);
}

// --- 9. The frame -----------------------------------------------------------------------------

void step_editor_events(App& app) {
  float screen_h = editor_intake::DEFAULT_SCREEN_H;
  if (app.gui) {
    if (auto m = app.gui->viewport_info(bkl_gui::GuiContext::root()).monitor_size) screen_h = m->y;
  }
  editor_intake::poll_ntv_events(app, screen_h);
  typed_orphans::step(app);
  // Departed stickers' last texts arrive as events of the next frame.
  editor_intake::close_departed(app);
}

void step_motion_durations() {
  using bkl_platform_mac::MotionKind;
  namespace pm = bkl_platform_mac::motion;
  // Read every frame, so a change of the desktop's animation setting takes effect at once.
  bkl_ui::motion::set_durations(pm::duration_ms_for(MotionKind::Fast), pm::duration_ms_for(MotionKind::Collapse),
                                pm::duration_ms_for(MotionKind::ControlFast),
                                pm::duration_ms_for(MotionKind::ChromeHover));
}

void step_activation_self_test(bkl_sys::system::Platform* sys, uint64_t started_ms) {
  if (!bkl_platform_mac::degrade::enabled() || !sys) return;
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const int64_t ms = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
  const uint64_t since = ms > int64_t(started_ms) ? uint64_t(ms) - started_ms : 0;
  bkl_platform_mac::degrade::tick(*sys, since);
}

void frame_steps(App& app) {
  startup_scan::step_landing(app);
  step_motion_durations();
  step_ext_events(app);
  if (step_watcher(app.vault, app.handles, app.ports)) after_reload(app);
  step_ui_commands(app);
  const auto i18n = app.i18n();
  if (step_reminders(app.vault, app.handles, app.ports, i18n)) projection::mark_dirty(app.mirrors);
  if (app.due_toast_probe) step_due_toast_probe(app.stickers, app.ports);
  step_editor_events(app);
  // A failed write keeps the layout as it is until the notes are written.
  if (step_note_writes(app.vault, app.handles, app.ports, i18n)) step_layout_save(app.stickers, app.vault, app.ports);
  step_history(app.vault, app.background, app.ports, app.git_history);
  step_snapshot(app.vault, app.background, app.ports);
  if (step_vault_health(app.vault, app.stickers, app.handles, app.ports, i18n)) app.ntv_refresh_due = true;
  if (app.check_updates && step_update_schedule(app.timers, app.ports.now())) dispatch::spawn_update_check(app, false);
  step_raise_requests(app.stickers, app.sys, app.ports);
  tray::refresh_tray(app);
  // The mirrors would remove the events and reminders of notes a partial board does not hold.
  if (!startup_scan::pending(app.vault)) {
    const projection::Around around{app.vault.board, app.handles, app.ports, i18n};
    projection::step_calendar(app.mirrors, around);
    projection::step_reminders_mirror(app.mirrors, around);
  }
  step_activation_self_test(app.sys, app.started_ms);
}

void frame(App& app, bkl_gui::GuiContext& ctx) {
  app.gui = &ctx;
  if (app.ntv) bkl_ui::sticker_ntv::begin_typing_pass(*app.ntv);
  frame_steps(app);
  app::keep_stickers_reachable(app.stickers, app.sys);
  windows::apply_window_services(app);
  windows::register_windows(app, ctx);
  const Instant now = app.ports.now();
  chrome::step_quick_focus(app.windows, app.sys, now);
  chrome::step_settings_focus(app.windows, app.sys, now);
  chrome::step_new_sticker_focus(app.stickers, app.sys, app.ntv.get(), now, ctx.now());
  tray::step_window_menu(app, ctx);
  board_shell::step_edge(app, ctx);
  // The loop sleeps until then, or until a producer wakes it or a window has input.
  const Instant at = app.ports.now();
  ctx.request_repaint_after(std::chrono::duration_cast<bkl_gui::Duration>(next_frame_due(app, at) - at));
}

}  // namespace bkl_app::frame

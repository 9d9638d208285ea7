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

#include "bkl_app/stickers/actions.hpp"
#include "bkl_app/chrome/board_shell.hpp"
#include "bkl_app/chrome/window_focus.hpp"
#include "bkl_app/tray/window_menu.hpp"
#include "bkl_app/dispatch/dispatch.hpp"
#include "bkl_app/vault/history_commit.hpp"
#include "bkl_app/vault/left_out.hpp"
#include "bkl_app/vault/startup_scan.hpp"
#include "bkl_app/reminders/notify_text.hpp"
#include "bkl_app/reminders/projection.hpp"
#include "bkl_app/stickers/sticker_motion.hpp"
#include "bkl_app/editor/editor_intake.hpp"
#include "bkl_app/tray/tray_setup.hpp"
#include "bkl_app/stickers/windows.hpp"
#include "bkl_core/git_history.hpp"
#include "bkl_core/snapshot.hpp"
#include "bkl_gui/context.hpp"
#include "bkl_platform_mac/motion.hpp"
#include "bkl_ui/look/motion.hpp"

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

void step_watcher(App& app) {
  if (!app.vault.watcher_rx) return;
  // Changes seen while the whole scan is read wait for it: they are merged onto the whole board.
  if (startup_scan::pending(app.vault)) return;
  auto changes = app.vault.watcher_rx->try_recv_changes();
  if (!changes) return;
  auto& health = app.vault.vault_health;
  // Outside changes to a few note files, already read by the watcher, are merged path by path;
  // while the vault is lost only the whole reload can tell it is back.
  if (!changes->full && !health.lost) {
    if (changes->paths.empty()) return;
    bool merged = app.vault.board->with([&](BoardState& b) { return b.apply_path_changes(changes->paths); });
    if (merged) {
      after_reload(app);
      return;
    }
  }
  bool wipe = app.vault.board->with([&](BoardState& b) { return health.wipe_would_occur(b); });
  if (wipe) {
    app.ports.report(
        "bkl-app: watcher event hit empty-mount-point shell guard -- skipping reload, staying lost (prevents "
        "whole-board wipe)",
        "warn");
    return;
  }
  auto st = app.vault.board->with([](BoardState& b) { return b.reload(); });
  if (!st) {
    app.ports.report(fmt::format("bkl-app: reload failed: {}", st.error().text), "error");
    health.mark_lost(st.error().text);
    app::sync_vault_banner(app.handles, app.vault.vault_health);
    return;
  }
  after_reload(app);
}

void after_reload(App& app) {
  if (app.vault.vault_health.note_reload_ok()) pipeline_flush(app.vault);
  left_out::report_scan_problems(app.vault, app.handles, app.ports, app.i18n());
  app.ntv_refresh_due = true;
  app::prune_ghost_floats(app);
  app::sync_vault_banner(app.handles, app.vault.vault_health);
  app.vault.remind_at.reset();
  projection::mark_dirty(app.mirrors);
}

// --- 4. Reminders -----------------------------------------------------------------------------

void step_reminders(App& app) {
  // A partial board would take the notes not read yet for deleted ones.
  if (startup_scan::pending(app.vault)) return;
  if (!timer_due(app.vault.remind_at, app.ports.now(), REMIND_PERIOD)) return;
  auto now = app.ports.local_now();
  std::vector<bkl_core::remind::FiredReminder> fired;
  std::vector<bkl_core::model::Note> copies;
  bool moved = false;
  app.vault.board->with([&](BoardState& b) {
    // Only notes with a due time can fire, and the reminders read none of a body: copying just
    // those fields keeps a poll of 10,000 notes from copying every body (30 MB) each time.
    for (const auto& n : b.notes()) {
      if (!n.due) continue;
      bkl_core::model::Note c;
      c.id = n.id;
      c.title = n.title;
      c.due = n.due;
      c.done = n.done;
      c.repeat = n.repeat;
      copies.push_back(std::move(c));
    }
    fired = app.vault.reminders.poll(now, copies);
    for (const auto& r : fired) {
      const auto* n = b.get(r.id);
      if (!n || !n->repeat || !n->due) continue;
      if (auto next = bkl_core::remind::next_occurrence(*n->due, *n->repeat, now)) {
        b.set_due(r.id, *next);
        moved = true;
      }
    }
  });
  if (!fired.empty()) app.vault.reminders_state_dirty = true;
  if (app.vault.reminders_state_dirty) {
    if (auto st = app.vault.reminders.save(app.vault.reminders_path); st) {
      app.vault.reminders_state_dirty = false;
    } else {
      app.ports.report(
          fmt::format("bkl-app: reminders.json persist failed (will retry next poll): {}", st.error().text), "error");
    }
  }
  auto i18n = app.i18n();
  for (const auto& r : fired) {
    std::optional<std::string> repeat;
    for (const auto& n : copies) {
      if (n.id == r.id) repeat = n.repeat;
    }
    // Posted by a worker: a burst of reminders never holds up a frame.
    app.ports.notify(r.title, notify_text::due_notify_body(r.due, repeat, i18n));
  }
  if (!fired.empty() && app.ports.notifications_disabled && app.ports.notifications_disabled()) {
    app::board_err_toast(app.handles, app.ports, i18n.tr("reminder-notif-blocked"));
    // The toast lives on the board: slide it in, so a reminder nobody can be notified of is seen.
    board_shell::show_board(app.edge);
  }
  if (moved) projection::mark_dirty(app.mirrors);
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

// Outside versions that saves kept in the conflicts archive: each named in the log and a toast.
void tell_outside_kept(App& app) {
  auto kept = app.vault.board->with([](BoardState& b) { return std::exchange(b.outside_kept, {}); });
  for (const auto& k : kept) {
    app.ports.report(fmt::format("bkl-app: {} was changed by another program since it was read; that version is kept "
                                 "as \"{}\"",
                                 k.id, k.archived.string()),
                     "warn");
    app::board_err_toast(app.handles, app.ports,
                         app.i18n().tr("outside-change-kept", {{"title", k.title}, {"path", k.archived.string()}}));
  }
}

}  // namespace

void step_note_writes(App& app) {
  mark_dirty_pending(app.vault, app.ports);
  Instant now = app.ports.now();
  auto& retry = app.vault.write_retry;
  auto outcomes = app.vault.pipeline->with([&](app::Pipeline& p) {
    std::vector<std::string> ids;
    for (const auto& [id, at] : p.pending) {
      if (retry.due(id, now)) ids.push_back(id);
    }
    return p.write_now(std::move(ids));
  });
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
    if (auto it = app.vault.write_errors->find(o.id); it != app.vault.write_errors->end()) err = it->second;
    auto kind = classify_write_error(err, app.vault.root);
    if (retry.line_due(now)) {
      app.ports.report(fmt::format("bkl-app: persist failed (kept dirty for retry): {} {}", o.id, *o.error), "error");
      app::board_err_toast(app.handles, app.ports, fmt::format("{} {}", app.i18n().tr("error-save"), *o.error));
    }
    if (kind == WriteFailure::VaultLost) {
      app.vault.vault_health.mark_lost(*o.error);
      app::sync_vault_banner(app.handles, app.vault.vault_health);
    }
  }
  app.vault.write_errors->clear();
  tell_outside_kept(app);
  if (failed) return;
  if (wrote) app.vault.git_pending = true;
  step_layout_save(app);
}

void step_layout_save(App& app) {
  if (!app.stickers.layout_dirty) return;
  if (auto st = app::save_layout_now(app); st) {
    app.stickers.layout_dirty = false;
    app.stickers.layout_damaged = false;
    startup_scan::remember_paths(app);
  } else if (st.error().os_code == ELOOP) {
    // The hidden folder is a link, named to the user once: the layout lives in memory only.
    app.stickers.layout_dirty = false;
  } else {
    app.ports.report(fmt::format("bkl-app: layout persist failed: {}", st.error().text), "error");
  }
}

void pipeline_flush(app::OpenVault& vault) {
  vault.write_retry.reset();
  vault.pipeline->with([](app::Pipeline& p) { p.flush_all_now(); });
}

// --- 6. Background work -----------------------------------------------------------------------

void step_history(app::OpenVault& vault, app::Background& bg, const Ports& ports, bool history_on) {
  if (!history_on) {
    vault.git_pending = false;
    return;
  }
  if (!vault.git_pending) return;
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
  if (!timer_due(vault.snapshot_at, ports.now(), SNAPSHOT_PERIOD)) return;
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

void step_vault_health(App& app) {
  if (startup_scan::pending(app.vault)) return;
  if (!timer_due(app.vault.health_at, app.ports.now(), HEALTH_PERIOD)) return;
  auto poll = app.vault.board->with([&](BoardState& b) { return app.vault.vault_health.poll(b); });
  left_out::report_scan_problems(app.vault, app.handles, app.ports, app.i18n());
  if (poll == bkl_ui::state::VaultPoll::Lost) {
    app::sync_vault_banner(app.handles, app.vault.vault_health);
  } else if (poll == bkl_ui::state::VaultPoll::Recovered) {
    pipeline_flush(app.vault);
    app::prune_ghost_floats(app);
    app::sync_vault_banner(app.handles, app.vault.vault_health);
  }
}

void step_update_schedule(App& app) {
  if (!app.check_updates) return;
  Instant now = app.ports.now();
  if (!timer_due(app.timers.update_examined_at, now, UPDATE_EXAMINE_PERIOD)) return;
  if (app.timers.next_update_check && now >= *app.timers.next_update_check) {
    app.timers.next_update_check = now + UPDATE_INTERVAL;
    dispatch::spawn_update_check(app, false);
  }
}

// --- 8. Raise requests and sticker motion ----------------------------------------------------

void step_raise_requests(App& app) {
  sticker_motion::step_raise_requests(app);
  sticker_motion::step_motion(app);
}

// --- 9. The frame -----------------------------------------------------------------------------

void step_editor_events(App& app) {
  float screen_h = editor_intake::DEFAULT_SCREEN_H;
  if (app.gui) {
    if (auto m = app.gui->viewport_info(bkl_gui::GuiContext::root()).monitor_size) screen_h = m->y;
  }
  editor_intake::poll_ntv_events(app, screen_h);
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

void frame_steps(App& app) {
  startup_scan::step_landing(app);
  step_motion_durations();
  step_ext_events(app);
  step_watcher(app);
  step_ui_commands(app);
  step_reminders(app);
  step_editor_events(app);
  step_note_writes(app);
  step_history(app.vault, app.background, app.ports, app.git_history);
  step_snapshot(app.vault, app.background, app.ports);
  step_vault_health(app);
  step_update_schedule(app);
  step_raise_requests(app);
  tray::refresh_tray(app);
  // The mirrors would remove the events and reminders of notes a partial board does not hold.
  if (!startup_scan::pending(app.vault)) {
    projection::step_calendar(app);
    projection::step_reminders_mirror(app);
  }
}

void frame(App& app, bkl_gui::GuiContext& ctx) {
  app.gui = &ctx;
  frame_steps(app);
  app::keep_stickers_reachable(app.stickers, app.sys);
  windows::apply_window_services(app);
  windows::register_windows(app, ctx);
  const Instant now = app.ports.now();
  chrome::step_quick_focus(app.windows, app.sys, now);
  chrome::step_settings_focus(app.windows, app.sys, now);
  chrome::step_new_sticker_focus(app.stickers, app.sys, app.ntv.get(), now);
  tray::step_window_menu(app, ctx);
  board_shell::step_edge(app, ctx);
  ctx.request_repaint_after(NEXT_FRAME);
}

}  // namespace bkl_app::frame

#include "bkl_app/vault/open_vault.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "bkl_app/chrome/chrome_windows.hpp"
#include "bkl_app/dispatch/dispatch.hpp"
#include "bkl_app/stickers/actions.hpp"
#include "bkl_app/vault/left_out.hpp"
#include "bkl_app/vault/vault_resolve.hpp"
#include "bkl_core/conflicts.hpp"
#include "bkl_ui/i18n.hpp"
#include "bkl_ui/look/motion.hpp"
#include "bkl_ui/look/theme.hpp"
#include "bkl_ui/sticker_ntv/sticker_ntv.hpp"

namespace bkl_app::open_vault {

namespace fs = std::filesystem;
using app::BoardState;

namespace {

// The log lines of a failed read name the switch that opened the vault, not the start.
bool after_switch(const OpenRequest& request) { return request.occasion == SWITCH_OCCASION; }

// The board, read whole when asked; a failed read leaves it empty and marks the vault lost: an
// empty board from a folder that could not be read is not the vault, and a later reload that
// finds nothing is refused while the notes are out of sight.
app::Board open_board(const OpenRequest& request, app::OpenVault& vault, const Ports& ports, bool& read) {
  BoardState board = BoardState::create(request.root);
  read = false;
  if (request.read_whole) {
    // What a killed run left half-written goes before the notes are read (kept first when the
    // note lacks its text).
    (void)bkl_core::conflicts::clear_left_temporaries(request.root, board.clock());
    if (auto st = board.reload(); st) {
      read = true;
    } else {
      ports.report(fmt::format("bkl-app: board.reload{} failed (visible fallback to empty board): {}",
                               after_switch(request) ? " after switch" : "", st.error().text),
                   "degrade");
      vault.vault_health.mark_lost(st.error().text);
    }
  }
  return make_shared_cell<BoardState>(std::move(board));
}

std::vector<bkl_core::layout::StickyLayout> load_layout(const OpenRequest& request,
                                                         const bkl_core::layout::LayoutStore& layout,
                                                         const Ports& ports, bool* damaged) {
  auto loaded = layout.load(damaged);
  if (!loaded) {
    ports.report(fmt::format("bkl-app: layout.json load failed{} (degraded to empty layout): {}",
                             after_switch(request) ? " after switch" : "", loaded.error().text),
                 "degrade");
    return {};
  }
  return std::move(*loaded);
}

// Every open editor hands over its text and goes while the old board is still installed. One
// left open would keep showing the old vault's text, and flush it later into a note of the next
// vault with the same id.
void close_editors(bkl_ui::sticker_ntv::NtvBridge* ntv, const std::vector<app::StickerFrame>& frames) {
  if (!ntv) return;
  std::set<std::string> ids;
  for (const auto& f : frames) ids.insert(f.id);
  {
    std::lock_guard lock(ntv->glue_mu);
    for (const auto& [id, _] : ntv->windows) ids.insert(id);
  }
  {
    std::lock_guard lock(ntv->host.mu);
    for (const auto& id : ids) ntv->host.value.close(id);
  }
  for (const auto& id : ids) {
    bkl_ui::sticker_ntv::theme_sent_wipe(*ntv, id);
    bkl_ui::sticker_ntv::window_forget(*ntv, id);
  }
}

// Cells keyed by note id: a note of the next vault with the same id must not inherit an open
// sheet, an armed delete, a toast or the edit focus.
void clear_note_cells(app::Stickers& stickers, const app::BoardHandles& board) {
  stickers.ephemerals->with([](auto& m) { m.clear(); });
  stickers.frames.clear();
  stickers.fresh->with([](auto& s) { s.clear(); });
  board.delete_armed->with([](auto& m) { m.clear(); });
  auto& h = stickers.handles;
  h.sheets->with([](auto& m) { m.clear(); });
  h.due_toasts->with([](auto& m) { m.clear(); });
  h.delete_arms->with([](auto& m) { m.clear(); });
  h.drag_anchors->with([](auto& m) { m.clear(); });
  {
    std::lock_guard lock(h.edit_focus->mu);
    h.edit_focus->focus.reset();
  }
  {
    std::lock_guard lock(h.edit_owner->mu);
    h.edit_owner->id.reset();
  }
  stickers.front_queue.clear();
  stickers.topmost_sent.clear();
  stickers.shown_digest.clear();
  stickers.type_into.reset();
  stickers.type_into_since.reset();
  stickers.type_into_attached.reset();
  stickers.type_into_focused = false;
  stickers.type_into_asked.reset();
  stickers.motion.clear_all();
  bkl_ui::motion::spring_flight_clear();
  stickers.layout_dirty = true;
}

}  // namespace

Opened open(OpenRequest request, const Ports& ports) {
  Opened out;
  app::OpenVault& v = out.vault;
  v.root = request.root;
  v.board = open_board(request, v, ports, out.read);
  v.pipeline = std::make_shared<Cell<app::Pipeline>>(
      app::Pipeline(app::make_cell_writer(request.board_cell, v.write_errors)));
  v.keeper = std::make_shared<unsaved_keeper::UnsavedKeeper>(request.root);
  if (ports.write_thread) {
    v.writes = std::make_shared<write_worker::WriteWorker>(v.board, v.keeper);
    v.layout_writer = std::make_shared<layout_writer::LayoutWriter>();
  }
  v.reminders_path = request.root / ".brisklet" / "reminders.json";
  v.reminders = bkl_core::remind::ReminderEngine::load_or_new(v.reminders_path);
  if (request.unreachable) {
    v.vault_health.mark_lost(*request.unreachable);
  } else {
    auto own = v.board->with([](BoardState& b) { return b.own_writes; });
    if (auto w = app::spawn_watcher_degraded(ports, request.root, request.occasion, own)) {
      v.watcher_rx.emplace(std::move(w->first));
      v.watcher_stop = w->second;
    }
  }
  v.layout = bkl_core::layout::LayoutStore::create(request.root);
  out.stickers = load_layout(request, v.layout, ports, &out.layout_damaged);
  v.vault_lock = std::move(request.lock);
  out.settings = bkl_core::settings::Settings::load(request.root);
  return out;
}

void apply_settings(app::App& app, const bkl_core::settings::Settings& s) {
  const std::string lang =
      bkl_core::settings::clamp_language(s.language).value_or(bkl_ui::i18n::I18n::detect().lang);
  app.lang->set(lang);
  std::string_view applied = bkl_ui::theme::set_current(s.theme);
  if (applied != s.theme) {
    app.ports.report(fmt::format("bkl-app: unknown theme id \"{}\" in settings (applied \"{}\")", s.theme, applied),
                     "degrade");
  }
  const float alpha = s.sticky_unfocused_alpha;
  app.stickers.opacity->set(std::isfinite(alpha) ? std::clamp(alpha, 0.1f, 1.0f)
                                                 : bkl_core::settings::DEFAULT_UNFOCUSED_ALPHA);
  app.git_history = s.git_history;
  app.check_updates = s.check_updates;
  app.noshare_on = s.noshare;
  // The first frame after runs the enabled mirrors.
  app.mirrors.calendar_sync_on = app.mirrors.calendar_dirty = s.calendar_sync_enabled;
  app.mirrors.reminders_sync_on = app.mirrors.reminders_dirty = s.reminders_sync_enabled;
  if (app.chrome.settings_handles) chrome::set_switches(*app.chrome.settings_handles->switches, s);
}

void adopt(app::App& app, Opened opened) {
  app.vault = std::move(opened.vault);
  // The old vault is settled (closed) by now: nothing it left may reach the new board.
  app::put_board(*app.board_cell, app.vault.board, app.vault.writes);
  apply_settings(app, opened.settings);
  // A damaged layout file is not saved over (the records it could not read would go) until a
  // sticker of this vault changes.
  app.stickers.layout_damaged = opened.layout_damaged;
  if (opened.layout_damaged) app.stickers.layout_dirty = false;
  for (const auto& l : opened.stickers) {
    app::StickerFrame f;
    f.id = l.id;
    f.color = l.color;
    f.manual_h = l.manual_h;
    f.pos = {l.x, l.y};
    f.size = {l.w, l.h};
    app.stickers.frames.push_back(std::move(f));
  }
  // These frames were never brought onto the screens: the next frame does it, as at start, so a
  // sticker saved off the screen opens on it, clear of the others.
  app.stickers.screens_seen.clear();
  app::sync_vault_banner(app.handles, app.vault.vault_health);
  left_out::report_scan_problems(app.vault, app.handles, app.ports, app.i18n());
}

void close(app::App& app, std::string_view occasion) {
  close_editors(app.ntv.get(), app.stickers.frames);
  // The editors' last text arrives as events; this drains them into the old board and writes.
  dispatch::flush_everything(app, occasion);
  if (app.vault.writes) app.vault.writes->wait_idle();
  // What could not be written stays with the old vault; it must never be written into the next.
  app.vault.pipeline->with([](app::Pipeline& p) { p.pending.clear(); });
  app.vault.board->with([](BoardState& b) { b.take_dirty(); });
  app.vault.write_retry.reset();
  app.vault.write_errors->clear();
  if (app.vault.watcher_stop) app.vault.watcher_stop->stop();
  app.vault.watcher_stop.reset();
  app.vault.watcher_rx.reset();
  clear_note_cells(app.stickers, app.handles);
}

}  // namespace bkl_app::open_vault

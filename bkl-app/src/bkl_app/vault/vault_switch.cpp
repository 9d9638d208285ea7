#include "bkl_app/vault/left_out.hpp"
#include "bkl_app/vault/vault_switch.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <set>
#include <system_error>

#include "bkl_app/stickers/actions.hpp"
#include "bkl_app/dispatch/dispatch.hpp"
#include "bkl_app/vault/vault_resolve.hpp"
#include "bkl_core/appconfig.hpp"
#include "bkl_core/settings.hpp"
#include "bkl_ui/i18n.hpp"
#include "bkl_ui/look/motion.hpp"
#include "bkl_ui/look/theme.hpp"
#include "bkl_ui/sticker_ntv/sticker_ntv.hpp"

namespace bkl_app::vault_switch {

namespace fs = std::filesystem;
using app::App;
using app::BoardState;

namespace {

std::optional<fs::path> canonical_of(const fs::path& p) {
  std::error_code ec;
  auto c = fs::canonical(p, ec);
  if (ec) return std::nullopt;
  return c;
}

// Whether `inner` lies below `outer` (both canonical).
bool below(const fs::path& outer, const fs::path& inner) {
  auto o = outer.begin(), i = inner.begin();
  for (; o != outer.end(); ++o, ++i) {
    if (o->empty()) continue;
    if (i == inner.end() || *o != *i) return false;
  }
  for (; i != inner.end(); ++i) {
    if (!i->empty()) return true;
  }
  return false;
}

void toast_lines(App& app, const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& l : lines) text += (text.empty() ? "" : "\n") + l;
  app::board_err_toast(app.handles, app.ports, std::move(text));
}

std::string path_line(const bkl_ui::i18n::I18n& i, const fs::path& target) {
  return i.tr("vault-unreachable-path", {{"path", target.string()}});
}
std::string reason_line(const bkl_ui::i18n::I18n& i, const std::string& reason) {
  return i.tr("vault-unreachable-reason", {{"reason", reason}});
}

void record_recent(const Ports& ports, const fs::path& target, bool same) {
  auto path = bkl_core::appconfig::AppConfig::default_path();
  auto config = bkl_core::appconfig::AppConfig::load(path);
  config.vault = target;
  config.push_recent_vault(target);
  if (auto st = config.save(path); !st && same) {
    ports.report(
        fmt::format("bkl-app: appconfig save failed on same-vault short-circuit (session unaffected): {}",
                    st.error().text),
        "degrade");
  }
}

// Every open editor hands over its text and goes while the old board is still installed. One
// left open would keep showing the old vault's text, and flush it later into a note of the new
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

// Everything of the old vault goes to the old vault: the editors' text, changed notes, reminder
// state, layout.
void settle_old_vault(App& app) {
  close_editors(app.ntv.get(), app.stickers.frames);
  // The editors' last text arrives as events; this drains them into the old board and writes.
  dispatch::flush_everything(app, "vault-switch");
  // What could not be written stays with the old vault; it must never be written into the new.
  app.vault.pipeline->with([](app::Pipeline& p) { p.pending.clear(); });
  app.vault.board->with([](BoardState& b) { b.take_dirty(); });
  app.vault.write_retry.reset();
  app.vault.write_errors->clear();
}

// Cells keyed by note id: a note of the new vault with the same id must not inherit an open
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
  stickers.motion.clear_all();
  bkl_ui::motion::spring_flight_clear();
  stickers.layout_dirty = true;
}

void reopen_layout(app::Stickers& stickers, const bkl_core::layout::LayoutStore& layout, const Ports& ports) {
  auto loaded = layout.load(&stickers.layout_damaged);
  if (!loaded) {
    ports.report(fmt::format("bkl-app: layout.json load failed after switch (degraded to empty layout): {}",
                                 loaded.error().text),
                     "degrade");
    return;
  }
  // A damaged file is left as it is until a sticker of the new vault changes.
  if (stickers.layout_damaged) stickers.layout_dirty = false;
  for (const auto& l : *loaded) {
    app::StickerFrame f;
    f.id = l.id;
    f.color = l.color;
    f.manual_h = l.manual_h;
    f.pos = {l.x, l.y};
    f.size = {l.w, l.h};
    stickers.frames.push_back(std::move(f));
  }
}

void load_settings(App& app, const fs::path& target) {
  auto s = bkl_core::settings::Settings::load(target);
  float a = s.sticky_unfocused_alpha;
  app.stickers.opacity->set(std::isfinite(a) ? std::clamp(a, 0.1f, 1.0f) : bkl_core::settings::DEFAULT_UNFOCUSED_ALPHA);
  app.noshare_on = s.noshare;
  app.mirrors.calendar_sync_on = app.mirrors.calendar_dirty = s.calendar_sync_enabled;
  app.mirrors.reminders_sync_on = app.mirrors.reminders_dirty = s.reminders_sync_enabled;
  app.git_history = s.git_history;
  app.check_updates = s.check_updates;
  if (app.chrome.settings_handles) {
    auto& sw = *app.chrome.settings_handles->switches;
    sw.noshare = s.noshare;
    sw.git_history = s.git_history;
    sw.check_updates = s.check_updates;
    sw.filename_date_prefix = s.filename_date_prefix;
    sw.daily_append = s.daily_append;
    sw.calendar_sync_enabled = s.calendar_sync_enabled;
    sw.reminders_sync_enabled = s.reminders_sync_enabled;
  }
  bkl_ui::theme::set_current(s.theme);
  std::string lang = bkl_core::settings::clamp_language(s.language).value_or(bkl_ui::i18n::I18n::detect().lang);
  app.lang->set(lang);
}

}  // namespace

bool same_vault(const fs::path& current, const fs::path& target) {
  auto a = canonical_of(current), b = canonical_of(target);
  if (a && b) return *a == *b;
  return bkl_core::appconfig::same_path(current, target);
}

std::optional<std::string> nested_reason(const fs::path& current, const fs::path& target) {
  auto a = canonical_of(current), b = canonical_of(target);
  if (!a || !b) return std::nullopt;
  if (below(*a, *b)) return "the folder is inside the current notes folder";
  if (below(*b, *a)) return "the folder contains the current notes folder";
  return std::nullopt;
}

void switch_vault_and_persist(App& app, const fs::path& target) {
  fs::path current = app.vault.board->with([](BoardState& b) { return b.vault_root; });
  if (same_vault(current, target)) {
    app.ports.report(fmt::format("bkl-app: vault switch ignored (target == current vault): {}", target.string()), "");
    record_recent(app.ports, target, true);
    return;
  }
  std::error_code ec;
  fs::directory_iterator listing(target, ec);
  std::optional<std::string> refusal;
  if (ec) refusal = bkl_core::Error::io(ec.value()).text;
  // Two vaults one inside the other would share files between two writers.
  if (!refusal) refusal = nested_reason(current, target);
  if (refusal) {
    app.ports.report(
        fmt::format("bkl-app: vault switch precheck failed (kept current vault): {} {}", target.string(), *refusal),
        "error");
    toast_lines(app, {path_line(app.i18n(), target), reason_line(app.i18n(), *refusal)});
    return;
  }
  fs::create_directories(target, ec);
  if (ec) {
    app.ports.report(fmt::format("bkl-app: vault switch create_dir failed (kept current vault): {}", target.string()),
                     "error");
    return;
  }
  auto lock = bkl_core::single::VaultLock::acquire(target);
  if (!lock) {
    app.ports.report(fmt::format("bkl-app: vault switch denied (lock acquire IO failed, kept current vault): {} {}",
                                 target.string(), lock.error().text),
                     "error");
    toast_lines(app, {app.i18n().tr("vault-switch-denied-io"), path_line(app.i18n(), target),
                      reason_line(app.i18n(), lock.error().text)});
    return;
  }
  if (!lock->held()) {
    app.ports.report(fmt::format("bkl-app: vault switch denied (target vault held by another instance, kept current "
                                 "vault): {}",
                                 target.string()),
                     "error");
    toast_lines(app, {app.i18n().tr("vault-switch-denied-held"), path_line(app.i18n(), target)});
    return;
  }
  {
    auto path = bkl_core::appconfig::AppConfig::default_path();
    auto config = bkl_core::appconfig::AppConfig::load(path);
    config.vault = target;
    config.push_recent_vault(target);
    if (auto st = config.save(path); !st) {
      app.ports.report(fmt::format("bkl-app: appconfig save failed (vault not switched): {}", st.error().text),
                       "error");
      return;  // the new lock is released here
    }
  }

  // From here on the switch does not stop.
  settle_old_vault(app);
  BoardState board = BoardState::create(target);
  if (auto st = board.reload(); !st) {
    app.ports.report(
        fmt::format("bkl-app: board.reload after switch failed (visible fallback to empty board): {}", st.error().text),
        "degrade");
  }
  app.vault.board = make_shared_cell<BoardState>(std::move(board));
  app.vault.board_cell->set(app.vault.board);
  app.vault.root = target;

  if (app.vault.watcher_stop) app.vault.watcher_stop->stop();
  app.vault.watcher_stop.reset();
  app.vault.watcher_rx.reset();
  auto own = app.vault.board->with([](BoardState& b) { return b.own_writes; });
  if (auto w = app::spawn_watcher_degraded(app.ports, target, "restart", own)) {
    app.vault.watcher_rx.emplace(std::move(w->first));
    app.vault.watcher_stop = w->second;
  }
  app.background.git_pending = false;
  app.background.last_commit.reset();

  app.vault.layout = bkl_core::layout::LayoutStore::create(target);
  clear_note_cells(app.stickers, app.handles);
  reopen_layout(app.stickers, app.vault.layout, app.ports);

  app.vault.reminders_path = target / ".brisklet" / "reminders.json";
  app.vault.reminders = bkl_core::remind::ReminderEngine::load_or_new(app.vault.reminders_path);
  app.background.reminders_state_dirty = false;
  app.timers.remind_at.reset();

  load_settings(app, target);
  app.windows.settings_open = false;
  app.vault.vault_health.lost.reset();
  app::sync_vault_banner(app.handles, app.vault.vault_health);
  app.vault.scan_reported.clear();
  app.vault.kept_told.clear();
  left_out::report_scan_problems(app.vault, app.handles, app.ports, app.i18n());
  // The dialogs' busy flag belongs to whichever dialog is open; each clears it itself.

  app.ports.report(fmt::format("bkl-app: vault switched to {}", target.string()), "");
  app.vault.vault_lock = std::move(*lock);
  app.ports.report(fmt::format("bkl-app: single-instance lock migrated to {}", target.string()), "");
}

}  // namespace bkl_app::vault_switch

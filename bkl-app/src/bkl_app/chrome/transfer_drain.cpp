#include "bkl_app/chrome/transfer_drain.hpp"

#include <fmt/core.h>

#include "bkl_app/chrome/portal_dialog.hpp"
#include "bkl_app/stickers/actions.hpp"
#include "bkl_app/vault/vault_switch.hpp"
#include "bkl_ui/transfer/transfer_view.hpp"

namespace bkl_app::transfer_drain {

using app::App;
using bkl_ui::ext::ExtEvent;
namespace tv = bkl_ui::transfer_view;

namespace {

std::string num(uint64_t n) { return std::to_string(n); }

void start(App& app, tv::Kind kind) {
  auto busy = app.chrome.vault_pick_busy;
  if (busy->exchange(true)) {
    app.ports.report("bkl-app: transfer dialog already in flight, click dropped", "");
    return;
  }
  auto root = app.vault.board->with([](app::BoardState& b) { return b.vault_root; });
  tv::Worker w;
  w.title = app.i18n().tr(kind == tv::Kind::Export   ? "chooser-export"
                          : kind == tv::Kind::Import ? "chooser-import"
                                                     : "chooser-migrate");
  auto report = app.ports.report;
  w.report_error = [report](const std::string& line) { report(line, "error"); };
  // The same chooser as the notes folder's: the desktop portal, else the dialog programs.
  w.show_dialog = [report](const bkl_ui::dialog::DialogRequest& req) {
    return portal_dialog::choose_any(req, [report](const std::string& line) { report(line, "degrade"); });
  };
  tv::request(kind, root, app.ext, busy, std::move(w));
}

// Imported notes must show even when the watcher is down, so the board reloads at once (with
// the guard that never lets an empty scan wipe the board).
void reload_after_import(App& app) {
  auto& health = app.vault.vault_health;
  bool wipe = app.vault.board->with([&](app::BoardState& b) { return health.wipe_would_occur(b); });
  if (wipe) return;
  auto st = app.vault.board->with([](app::BoardState& b) { return b.reload(); });
  if (!st) app.ports.report(fmt::format("bkl-app: reload after import failed: {}", st.error().text), "error");
}

// What failed on which path and why, and what the user can do: the log holds no more. Where the
// system refused, its words say why; where the program did, the catalogue's.
std::string failure_text(const bkl_ui::i18n::I18n& i18n, const ExtEvent::TransferFailed& f) {
  if (f.doing.empty()) return i18n.tr("transfer-failed");
  std::string doing = i18n.tr(f.doing, {{"path", f.path}});
  if (!f.why.empty()) {
    // The one reason that takes an argument is told with the limit it was refused by.
    const std::string why = i18n.tr(f.why, {{"mib", num(tv::MIGRATE_MAX_BYTES >> 20)}});
    return i18n.tr("transfer-failed-why", {{"doing", doing}, {"why", why}});
  }
  if (!f.os_words.empty()) {
    const std::string os = bkl_ui::i18n::common_os_words(i18n, f.os_code).value_or(f.os_words);
    doing = i18n.tr("failure-os-words", {{"what", doing}, {"os", os}});
  }
  return i18n.tr("transfer-failed-on", {{"reason", doing}});
}

}  // namespace

bool drain_transfer_ext(App& app, const ExtEvent& event) {
  auto i18n = app.i18n();
  if (event.is<ExtEvent::Export>()) {
    start(app, tv::Kind::Export);
  } else if (event.is<ExtEvent::Import>()) {
    start(app, tv::Kind::Import);
  } else if (event.is<ExtEvent::Migrate>()) {
    start(app, tv::Kind::Migrate);
  } else if (const auto* v = event.get_if<ExtEvent::VaultPicked>()) {
    vault_switch::switch_vault_and_persist(app, v->path);
  } else if (event.is<ExtEvent::VaultPickFailed>()) {
    app::board_err_toast(app.handles, app.ports, i18n.tr("vault-pick-unavailable"));
  } else if (const auto* e = event.get_if<ExtEvent::ExportDone>()) {
    if (e->fallback_path.empty()) {
      app::board_err_toast(app.handles, app.ports, i18n.tr("export-done", bkl_ui::i18n::count_args(e->notes)));
    } else {
      app::board_err_toast(app.handles, app.ports,
                           i18n.tr("export-done-to", {{"n", num(e->notes)}, {"path", e->fallback_path}}));
    }
  } else if (const auto* i = event.get_if<ExtEvent::ImportDone>()) {
    reload_after_import(app);
    std::string text = i18n.tr("import-done", bkl_ui::i18n::count3_args(i->notes, i->images, i->skipped));
    if (i->failed > 0) {
      const std::string why = bkl_ui::i18n::failure(i18n, i->why, i->error);
      text += "\n" + i18n.tr("import-failed-files", {{"n", num(i->failed)}, {"name", i->first_failed}, {"reason", why}});
    }
    app::board_err_toast(app.handles, app.ports, std::move(text));
  } else if (const auto* m = event.get_if<ExtEvent::MigrateLoaded>()) {
    size_t n = tv::migrate_apply(m->texts, *app.vault.board);
    app.ports.report(fmt::format("bkl-app: migrate applied {} notes", n), "");
    std::string text = i18n.tr("migrate-done", bkl_ui::i18n::count_args(n));
    if (m->cut > 0) text += "\n" + i18n.tr("migrate-cut", bkl_ui::i18n::count2_args(m->texts.size(), m->cut));
    app::board_err_toast(app.handles, app.ports, std::move(text));
  } else if (const auto* f = event.get_if<ExtEvent::TransferFailed>()) {
    if (f->no_chooser) {
      app::board_err_toast(app.handles, app.ports, i18n.tr("transfer-no-chooser"));
    } else {
      app::board_err_toast(app.handles, app.ports, failure_text(i18n, *f));
    }
  } else {
    return false;
  }
  return true;
}

}  // namespace bkl_app::transfer_drain

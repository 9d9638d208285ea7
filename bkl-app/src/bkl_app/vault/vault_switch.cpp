#include "bkl_app/vault/vault_switch.hpp"

#include <fmt/core.h>

#include <cerrno>
#include <system_error>

#include "bkl_app/stickers/actions.hpp"
#include "bkl_app/vault/left_out.hpp"
#include "bkl_app/vault/open_vault.hpp"
#include "bkl_core/appconfig.hpp"
#include "bkl_core/fsutil.hpp"
#include "bkl_ui/i18n.hpp"

namespace bkl_app::vault_switch {

namespace fs = std::filesystem;
using app::App;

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

// Why the lock of a notes folder could not be taken. A file that stands where the program's own
// folder goes makes the system say only that something exists there: the user is told which file.
std::string lock_reason(const bkl_ui::i18n::I18n& i, const fs::path& target, const bkl_core::Error& e) {
  const fs::path own = target / ".brisklet";
  if ((e.os_code == EEXIST || e.os_code == ENOTDIR) && bkl_core::fsutil::exists_nofollow(own) &&
      !bkl_core::fsutil::is_dir_nofollow(own)) {
    return i.tr("vault-own-folder-is-file");
  }
  return bkl_ui::i18n::os_words(i, e.text);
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

}  // namespace

bool same_vault(const fs::path& current, const fs::path& target) {
  auto a = canonical_of(current), b = canonical_of(target);
  if (a && b) return *a == *b;
  return bkl_core::appconfig::same_path(current, target);
}

std::optional<std::string> nested_reason(const fs::path& current, const fs::path& target) {
  auto a = canonical_of(current), b = canonical_of(target);
  if (!a || !b) return std::nullopt;
  if (below(*a, *b)) return "vault-switch-inside";
  if (below(*b, *a)) return "vault-switch-contains";
  return std::nullopt;
}

void switch_vault_and_persist(App& app, const fs::path& target) {
  fs::path current = app.vault.board->with([](app::BoardState& b) { return b.vault_root; });
  if (same_vault(current, target)) {
    app.ports.report(fmt::format("bkl-app: vault switch ignored (target == current vault): {}", target.string()), "");
    record_recent(app.ports, target, true);
    return;
  }
  std::error_code ec;
  fs::directory_iterator listing(target, ec);
  if (ec) {
    const auto e = bkl_core::Error::io(ec.value());
    app.ports.report(
        fmt::format("bkl-app: vault switch precheck failed (kept current vault): {} {}", target.string(), e.text),
        "error");
    toast_lines(app, {path_line(app.i18n(), target),
                      reason_line(app.i18n(), bkl_ui::i18n::failure(app.i18n(), "vault-switch-unreadable", e))});
    return;
  }
  // Two vaults one inside the other would share files between two writers.
  if (auto key = nested_reason(current, target)) {
    app.ports.report(
        fmt::format("bkl-app: vault switch precheck failed (kept current vault): {} {}", target.string(), *key),
        "error");
    toast_lines(app, {path_line(app.i18n(), target), reason_line(app.i18n(), app.i18n().tr(*key))});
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
    std::vector<std::string> lines{app.i18n().tr("vault-switch-denied-io"), path_line(app.i18n(), target)};
    // The system's own words, where the system refused; the first line says what failed.
    if (lock.error().os_code != 0) lines.push_back(reason_line(app.i18n(), lock_reason(app.i18n(), target, lock.error())));
    toast_lines(app, lines);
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

  // From here on the switch does not stop. What the board said of the folder left (that another
  // instance holds it, a save that failed there) is no longer true of the board.
  app.handles.toast->set(std::nullopt);
  open_vault::close(app, "vault-switch");
  auto opened = open_vault::open(
      {.root = target, .unreachable = std::nullopt, .lock = std::move(*lock), .read_whole = true, .occasion = open_vault::SWITCH_OCCASION,
       .board_cell = app.board_cell},
      app.ports);
  open_vault::adopt(app, std::move(opened));
  // Text the folder left could not take is in kept/ now: said at once, not at the next start.
  left_out::tell_kept_at_switch(app.handles, app.ports, app.i18n());
  app.windows.settings_open = false;
  // The dialogs' busy flag belongs to whichever dialog is open; each clears it itself.

  app.ports.report(fmt::format("bkl-app: vault switched to {}", target.string()), "");
  app.ports.report(fmt::format("bkl-app: single-instance lock migrated to {}", target.string()), "");
}

}  // namespace bkl_app::vault_switch

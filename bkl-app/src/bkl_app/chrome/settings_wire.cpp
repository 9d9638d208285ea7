/*
 * Applies the settings window's commands on the shell's thread. drain_settings_cmd visits the
 * command variant, and most preference branches go through save_settings_field, which reloads the
 * vault's settings file, changes one field and writes it back; the value is then copied to the
 * live switches and app fields. The daily heading is written to the app config instead. The vault
 * chooser runs on a spawned thread, guarded by the shared vault_pick_busy flag, and its answer
 * comes back as an external event rather than as a return value. The notification settings helpers
 * look for a desktop program on PATH and start it detached.
 */
#include "bkl_app/chrome/settings_wire.hpp"

#include "bkl_app/chrome/portal_dialog.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "bkl_app/chrome/portal_dialog.hpp"
#include "bkl_app/stickers/actions.hpp"
#include "bkl_app/dispatch/dispatch.hpp"
#include "bkl_app/startup/launch_at_login.hpp"
#include "bkl_app/vault/vault_switch.hpp"
#include "bkl_core/appconfig.hpp"
#include "bkl_core/unicode.hpp"
#include "bkl_ui/look/theme.hpp"
#include "bkl_platform_mac/windows.hpp"
#include "bkl_ui/transfer/dialog.hpp"

namespace bkl_app::settings_wire {

using app::App;
using bkl_core::settings::Settings;
using bkl_ui::state::UiCmd;

// Examples: 0.05 gives 0.1, 1.4 gives 1.0, and 0.6 stays 0.6.
float clamp_opacity(float v) {
  // std::clamp compares with <, so a NaN would come back unchanged; any non-finite value is
  // replaced by the stored default before clamping.
  if (!std::isfinite(v)) return bkl_core::settings::DEFAULT_UNFOCUSED_ALPHA;
  return std::clamp(v, 0.1f, 1.0f);
}

bool save_settings_field(App& app, const std::function<void(Settings&)>& change) {
  // When app::refused_elsewhere holds, nothing is loaded or written and false comes back.
  if (app::refused_elsewhere(app)) return false;
  // The vault root is copied out of the board state through with(), so the load and save below
  // work on a local copy of the path.
  auto root = app.vault.board->with([](app::BoardState& b) { return b.vault_root; });
  // Reloading on every call means a field changed by an earlier command is kept; only the field
  // that `change` touches differs from what was read.
  Settings s = Settings::load(root);
  change(s);
  auto st = s.save(root);
  if (st) return true;
  // A failure produces both a log line and a board toast: the translated error-save text followed
  // by the system's words for the error.
  app.ports.report(fmt::format("bkl-app: settings persist failed: {}", st.error().text), "error");
  app::board_err_toast(app.handles, app.ports, fmt::format("{} {}", app.i18n().tr("error-save"), bkl_ui::i18n::os_words(app.i18n(), st.error().text)));
  return false;
}

bkl_core::Status save_appconfig_field(const std::string& heading) {
  auto path = bkl_core::appconfig::AppConfig::default_path();
  auto config = bkl_core::appconfig::AppConfig::load(path);
  config.daily_heading = heading;
  return config.save(path);
}

// The order matters: notification_settings_command takes the first program it finds, so
// gnome-control-center wins wherever several desktops' tools are installed.
std::vector<std::vector<std::string>> notification_settings_commands() {
  return {{"gnome-control-center", "notifications"},
          {"systemsettings", "kcm_notifications"},
          {"kcmshell5", "kcm_notifications"},
          {"xfce4-notifyd-config"}};
}

std::optional<std::vector<std::string>> notification_settings_command() {
  for (const auto& argv : notification_settings_commands()) {
    // Only the program name is searched for in the PATH directories; the arguments after it are
    // kept as they are.
    auto found = bkl_ui::dialog::find_program(argv[0], std::getenv("PATH"));
    if (!found) continue;
    std::vector<std::string> run = argv;
    // The found full path replaces the bare name, so kcmshell5 becomes its path on PATH while
    // kcm_notifications stays as its argument.
    run[0] = *found;
    return run;
  }
  return std::nullopt;
}

bool notification_settings_available() {
  // The function-local static is computed on the first call only; every later call returns that
  // same answer.
  static const bool AVAILABLE = notification_settings_command().has_value();
  return AVAILABLE;
}

void open_notification_settings(App& app) {
  // The command is looked up again on each click rather than taken from the cached availability.
  if (auto run = notification_settings_command()) {
    // spawn_detached does not wait for the program; only a failure to start it is logged, and that
    // failure gets no toast.
    if (auto st = bkl_ui::dialog::spawn_detached(*run); !st) {
      app.ports.report(fmt::format("bkl-app: open notification settings failed: {}", st.error().text), "error");
    }
    return;
  }
  // Nothing to open is no failure of the program: the user is told on the board, with where due
  // reminders show: as notifications where a notification service runs, else on the board.
  app.ports.report("bkl-app: this desktop has no notification settings to open", "");
  // Whether notifications are disabled decides which of the two messages the toast carries.
  const bool service = !app.ports.notifications_disabled();
  app::board_err_toast(app.handles, app.ports,
                       app.i18n().tr(service ? "notify-settings-none-on" : "notify-settings-none"));
}

namespace {

// Precondition: settings_handles and its switches are set whenever settings commands are drained.
auto& switches(App& app) { return *app.chrome.settings_handles->switches; }

void pick_vault(App& app) {
  auto busy = app.chrome.vault_pick_busy;
  // exchange(true) tests and claims the flag in one step, so a second click while a chooser is
  // open is dropped. The same flag guards the transfer dialogs, so neither kind of dialog can
  // start while the other runs.
  if (busy->exchange(true)) {
    app.ports.report("bkl-app: vault pick dialog already in flight, click dropped", "");
    return;
  }
  // The thread's lambda captures copies of the shared flag, the queue, the report function and the
  // title, and never touches App.
  auto ext = app.ext;
  auto report = app.ports.report;
  std::string title = app.i18n().tr("vault-label");
  bool started = app.ports.spawn("bkl-vaultpick", [busy, ext, report, title] {
    // The desktop's own chooser first; the dialog programs where no portal runs.
    auto picked = portal_dialog::pick_folder(title);
    // Both Chosen and Cancelled from the portal end here, so a cancel does not fall back to the
    // dialog programs; only Unavailable does.
    if (picked.kind != portal_dialog::Pick::Unavailable) {
      busy->store(false);
      if (picked.kind == portal_dialog::Pick::Chosen) ext->push(bkl_ui::ext::ExtEvent::VaultPicked{picked.path});
      return;
    }
    report(fmt::format("bkl-app: no desktop portal for the folder chooser ({}); trying dialog programs", picked.why),
           "degrade");
    bkl_ui::dialog::DialogRequest req;
    req.kind = bkl_ui::dialog::DialogKind::PickFolder;
    req.title = title;
    auto r = bkl_ui::dialog::show(req);
    // The flag is released once the dialog has closed, before any result is pushed, whether the
    // dialog failed or not.
    busy->store(false);
    if (!r) {
      report(fmt::format("bkl-app: vault pick dialog failed: {}", r.error().text), "error");
      ext->push(bkl_ui::ext::ExtEvent::VaultPickFailed{});
      return;
    }
    // r holds an optional path; when it is empty the user cancelled and nothing is pushed.
    if (*r) ext->push(bkl_ui::ext::ExtEvent::VaultPicked{**r});
  });
  // If the thread never started, the flag would stay set and block every later chooser, so it is
  // released here and the failure goes out as TransferFailed.
  if (!started) {
    app.ports.report("bkl-app: vault pick thread spawn failed: could not start thread", "error");
    busy->store(false);
    app.ext->push(bkl_ui::ext::ExtEvent::TransferFailed{});
  }
}

}  // namespace

// Any UiCmd alternative that is not listed sets handled to false, so another drain can take that
// command.
bool drain_settings_cmd(App& app, const UiCmd& cmd) {
  bool handled = true;
  std::visit(
      [&](const auto& c) {
        using T = std::decay_t<decltype(c)>;
        auto& sw = switches(app);
        if constexpr (std::is_same_v<T, UiCmd::CloseSettings>) {
          // Closing undoes the promotion made when the window opened. The accessory policy is
          // restored only when the quick-capture window is not also open.
          app.windows.settings_open = false;
          if (app.windows.settings_promoted) {
            app.windows.settings_focus_since.reset();
            app.windows.settings_promoted = false;
            if (!app.windows.quick_open && app.sys) bkl_platform_mac::set_accessory_policy(*app.sys, true);
          }
        } else if constexpr (std::is_same_v<T, UiCmd::SetOpacity>) {
          // The clamped value is pushed to the live opacity even when the save fails, so the
          // stickers change for this run regardless.
          float v = clamp_opacity(c.alpha);
          save_settings_field(app, [&](Settings& s) { s.sticky_unfocused_alpha = v; });
          app.stickers.opacity->set(v);
        } else if constexpr (std::is_same_v<T, UiCmd::SetLanguage>) {
          save_settings_field(app, [&](Settings& s) { s.language = c.tag; });
        } else if constexpr (std::is_same_v<T, UiCmd::SetTheme>) {
          // What gets stored is the name returned by set_current, not c.theme as it was given.
          std::string name(bkl_ui::theme::set_current(c.theme));
          save_settings_field(app, [&](Settings& s) { s.theme = name; });
        } else if constexpr (std::is_same_v<T, UiCmd::SetCalendarSync>) {
          save_settings_field(app, [&](Settings& s) { s.calendar_sync_enabled = c.on; });
          sw.calendar_sync_enabled = c.on;
          app.mirrors.calendar_sync_on = c.on;
          // Turning sync on asks for access and marks the mirrors dirty so the next pass syncs.
          // Turning it off only clears the flags.
          if (c.on) {
            // The answer comes later; the next mirror pass reports a refusal.
            (void)projection::event_kit(app.mirrors).request_access();
            projection::mark_dirty(app.mirrors);
          }
        } else if constexpr (std::is_same_v<T, UiCmd::SetRemindersSync>) {
          save_settings_field(app, [&](Settings& s) { s.reminders_sync_enabled = c.on; });
          sw.reminders_sync_enabled = c.on;
          app.mirrors.reminders_sync_on = c.on;
          if (c.on) {
            (void)projection::event_kit(app.mirrors).request_reminders_access();
            projection::mark_dirty(app.mirrors);
          }
        } else if constexpr (std::is_same_v<T, UiCmd::SetNoShare>) {
          app.noshare_on = c.on;
          save_settings_field(app, [&](Settings& s) { s.noshare = c.on; });
          sw.noshare = c.on;
        } else if constexpr (std::is_same_v<T, UiCmd::SetGitHistory>) {
          save_settings_field(app, [&](Settings& s) { s.git_history = c.on; });
          sw.git_history = c.on;
          app.git_history = c.on;
        } else if constexpr (std::is_same_v<T, UiCmd::SetAutoUpdate>) {
          save_settings_field(app, [&](Settings& s) { s.check_updates = c.on; });
          sw.check_updates = c.on;
          app.check_updates = c.on;
        } else if constexpr (std::is_same_v<T, UiCmd::SetFilenameDatePrefix>) {
          save_settings_field(app, [&](Settings& s) { s.filename_date_prefix = c.on; });
          sw.filename_date_prefix = c.on;
          app.vault.board->with([](app::BoardState& b) { b.refresh_filename_opts(); });
        } else if constexpr (std::is_same_v<T, UiCmd::SetDailyAppend>) {
          save_settings_field(app, [&](Settings& s) { s.daily_append = c.on; });
          sw.daily_append = c.on;
        } else if constexpr (std::is_same_v<T, UiCmd::SetDailyAppendHeading>) {
          // The heading is trimmed once so the file and the live handle hold the same text; for
          // example, "  Log  " is saved and shown as "Log".
          std::string trimmed(bkl_core::unicode::trim(c.heading));
          if (auto st = save_appconfig_field(trimmed); !st) {
            app.ports.report(fmt::format("bkl-app: appconfig save failed: {}", st.error().text), "error");
          }
          // The handle is updated even when the save failed, so the window shows the new heading
          // for this run.
          app.chrome.settings_handles->daily_heading->set(trimmed);
        } else if constexpr (std::is_same_v<T, UiCmd::PickVault>) {
          pick_vault(app);
        } else if constexpr (std::is_same_v<T, UiCmd::SwitchVault>) {
          vault_switch::switch_vault_and_persist(app, c.path);
        } else if constexpr (std::is_same_v<T, UiCmd::OpenNotificationSettings>) {
          open_notification_settings(app);
        } else if constexpr (std::is_same_v<T, UiCmd::SetLaunchAtLogin>) {
          if (auto st = launch_at_login::set(c.on); !st) {
            app.ports.report(fmt::format("bkl-app: launch at login ({}) failed: {}", c.on, st.error().text), "error");
            app::board_err_toast(app.handles, app.ports,
                                 fmt::format("{} {}", app.i18n().tr("error-save"), bkl_ui::i18n::os_words(app.i18n(), st.error().text)));
          }
          // The state is read back from launch_at_login::enabled() rather than taken from c.on, so
          // after a failure the switch shows the real state.
          app.chrome.settings_handles->launch_at_login = launch_at_login::enabled();
        } else {
          handled = false;
        }
      },
      cmd.value);
  return handled;
}

}  // namespace bkl_app::settings_wire

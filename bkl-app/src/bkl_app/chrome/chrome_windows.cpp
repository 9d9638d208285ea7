/*
 * Sets up the quick-capture and settings windows and registers them with the GUI context each
 * frame. init runs once: it builds the settings handles, loads the app config for the daily
 * heading, and pre-fills the quick text from its probe. register_windows runs every frame. It
 * computes the primary screen's usable rectangle and shows the quick window while it is open. On
 * the frame the settings window goes from closed to open, it refreshes the settings record, using
 * settings_was_open to spot that change, and then shows the settings window. quick_closed clears
 * the quick window's text and focus time for its next opening.
 */
#include "bkl_app/chrome/chrome_windows.hpp"
#include "bkl_app/chrome/settings_wire.hpp"

#include "bkl_app/chrome/quit_key.hpp"
#include "bkl_app/startup/launch_at_login.hpp"
#include "bkl_app/reminders/projection.hpp"
#include "bkl_app/tray/tray_setup.hpp"
#include "bkl_core/appconfig.hpp"
#include "bkl_core/settings.hpp"
#include "bkl_gui/context.hpp"
#include "bkl_platform_mac/hotspot.hpp"
#include "bkl_platform_mac/windows.hpp"
#include "bkl_ui/capture/quick_window.hpp"
#include "bkl_ui/settings/settings_widgets.hpp"

namespace bkl_app::chrome {

using app::App;
namespace sw = bkl_ui::settings_window;
namespace qw = bkl_ui::quick_window;

void init(App& app) {
  auto h = sw::make_handles(app.cmds, app.lang, app.stickers.opacity);
  h->update = app.update.update_state;
  auto config = bkl_core::appconfig::AppConfig::load(bkl_core::appconfig::AppConfig::default_path());
  h->daily_heading->set(config.daily_heading);
  // Reads the pointer from the hot-spot sampler and narrows its coordinates to floats; it gives
  // none while the sampler has no pointer reading.
  h->cursor_point = []() -> std::optional<bkl_gui::Pos2> {
    auto p = bkl_platform_mac::hotspot::cursor_point();
    if (!p) return std::nullopt;
    return bkl_gui::Pos2{float(p->x), float(p->y)};
  };
  app.chrome.settings_handles = h;
  if (auto text = qw::prefill_text_from_probe()) app.chrome.quick_text->set(*text);
}

void set_switches(sw::SettingsSwitches& sws, const bkl_core::settings::Settings& s) {
  sws.noshare = s.noshare;
  sws.git_history = s.git_history;
  sws.check_updates = s.check_updates;
  sws.filename_date_prefix = s.filename_date_prefix;
  sws.daily_append = s.daily_append;
  sws.calendar_sync_enabled = s.calendar_sync_enabled;
  sws.reminders_sync_enabled = s.reminders_sync_enabled;
}

sw::ScreenRect primary_screen(bkl_sys::system::Platform* sys) {
  if (!sys) return {};
  auto screens = bkl_platform_mac::screen_geometries(*sys);
  if (screens.empty()) return {};
  // Native coordinates grow upwards from the primary screen's bottom edge.
  const auto& prim = screens.front();
  double H = prim.frame.h;
  const auto& v = prim.visible;
  if (v.w <= 0 || v.h <= 0) return {};
  // The result is a pair of corners in top-left coordinates. Example: frame height 1000 with
  // visible y 50 and h 900 gives min_y 1000 − 950 = 50 and max_y 1000 − 50 = 950.
  return {float(v.x), float(H - (v.y + v.h)), float(v.x + v.w), float(H - v.y)};
}

void refresh_settings_record(sw::SettingsHandles& h, RecordSources from) {
  // The vault root is copied out as a string so the handles keep their own copy after the board
  // changes.
  std::string root = from.board->with([](app::BoardState& b) { return b.vault_root.string(); });
  h.vault_path = root;
  h.vault_display->set(sw::abbreviate_home(root));
  auto config = bkl_core::appconfig::AppConfig::load(bkl_core::appconfig::AppConfig::default_path());
  std::vector<std::string> recent;
  for (const auto& p : config.recent_vaults) recent.push_back(p.string());
  h.recent_vaults->set(std::move(recent));
  // Without a notifications_disabled port, notifications count as on.
  h.notify_off = from.ports.notifications_disabled && from.ports.notifications_disabled();
  h.notify_settings_available = settings_wire::notification_settings_available();
  // Asked of the kept bridge, else of a passing one: the bridge is made for the mirrors' first
  // need, not for showing the window.
  auto& m = from.mirrors;
  // With no kept EventKit bridge, a temporary one is built only for the two access queries and
  // dropped on return, so opening settings leaves the mirrors without a kept bridge.
  std::optional<bkl_platform_mac::eventkit::EventKitSync> passing;
  if (!m.event_kit) passing.emplace(m.make_event_kit());
  const auto& ek = m.event_kit ? *m.event_kit : *passing;
  h.calendar_access = ek.access_granted();
  h.reminders_access = ek.reminders_access_granted();
  h.launch_at_login = launch_at_login::enabled();
}

namespace {

void register_quick(App& app, bkl_gui::GuiContext& ctx, const sw::ScreenRect& screen) {
  qw::ScreenRect qs{screen.min_x, screen.min_y, screen.max_x, screen.max_y};
  auto text = app.chrome.quick_text;
  auto focus = app.chrome.quick_focus;
  auto cmds = app.cmds;
  auto lang = app.lang;
  auto lost = app.handles.vault_lost;
  auto held = app.handles.vault_held;
  auto hotkey = app.quick_hotkey_text;
  auto ext = app.ext;
  // Every capture is a copy of a shared handle, so the closure stays valid after this frame's App
  // access ends.
  ctx.show_viewport(qw::builder(qs, qw::banner_height(ctx)), [=](bkl_gui::Ui& ui) {
    watch_quit_key(ui, ext);
    // The quick text's mutex is held for the whole pass, so qw::pass edits the string in place
    // while other readers of quick_text wait.
    std::lock_guard lock(text->mu);
    qw::pass(ui, text->value, qw::QuickCells{*cmds, hotkey, *focus, *lang, *lost, held->get()});
  });
}

void register_settings(App& app, bkl_gui::GuiContext& ctx, const sw::ScreenRect& screen) {
  auto h = app.chrome.settings_handles;
  // The Shortcuts section speaks the language the rest of the window speaks.
  tray::hotkey_lines_follow_language(app.hotkey_lines, app.hotkey_flags, app.lang->get());
  auto lines = app.hotkey_lines->get();
  const auto chooser = app.chrome.vault_pick_busy->load() ? sw::Chooser::Open : sw::Chooser::Closed;
  ctx.show_viewport(sw::builder(screen, chooser), [h, lines, ext = app.ext](bkl_gui::Ui& ui) {
    watch_quit_key(ui, ext);
    sw::pass(ui, *h, lines);
  });
}

}  // namespace

void register_windows(App& app, bkl_gui::GuiContext& ctx) {
  auto screen = primary_screen(app.sys);
  if (app.windows.quick_open) register_quick(app, ctx, screen);
  bool open = app.windows.settings_open;
  // Only the frame on which the window opens re-reads the record; while it stays open, the handles
  // keep what was read then.
  if (open && !app.chrome.settings_was_open) {
    refresh_settings_record(*app.chrome.settings_handles, {app.vault.board, app.ports, app.mirrors});
  }
  app.chrome.settings_was_open = open;
  if (open) register_settings(app, ctx, screen);
}

void quick_closed(app::ChromeCells& chrome) {
  // Both are emptied so the next opening starts with no text and no stale focus time.
  chrome.quick_text->set({});
  chrome.quick_focus->set(std::nullopt);
}

}  // namespace bkl_app::chrome

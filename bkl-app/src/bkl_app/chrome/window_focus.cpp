#include "bkl_app/chrome/window_focus.hpp"

#include "bkl_platform_mac/panels.hpp"
#include "bkl_platform_mac/windows.hpp"
#include "bkl_ui/capture/quick_window.hpp"
#include "bkl_ui/settings/settings_window.hpp"

namespace bkl_app::chrome {

namespace bpm = bkl_platform_mac;

void step_quick_focus(app::App& app, Instant now) {
  auto& w = app.windows;
  if (!w.quick_open || w.quick_focus_done) return;
  if (!w.quick_promoted) {
    if (app.sys) bpm::promote_to_regular(*app.sys);
    w.quick_promoted = true;
  }
  if (!w.quick_focus_since) w.quick_focus_since = now;
  if (now - *w.quick_focus_since < FOCUS_RETRY) {
    w.quick_focus_done = app.sys && bpm::focus_window_by_title(*app.sys, bkl_ui::quick_window::TITLE);
  } else {
    w.quick_focus_done = true;
  }
  if (app.sys) bpm::panels::make_follow_spaces(*app.sys, bkl_ui::quick_window::TITLE);
}

void step_settings_focus(app::App& app, Instant now) {
  auto& w = app.windows;
  if (!w.settings_open || !w.settings_focus_since) return;
  if (now - *w.settings_focus_since < FOCUS_RETRY) {
    if (app.sys && bpm::focus_window_by_title(*app.sys, bkl_ui::settings_window::TITLE)) w.settings_focus_since.reset();
  } else {
    w.settings_focus_since.reset();
  }
  if (app.sys) bpm::panels::make_follow_spaces(*app.sys, bkl_ui::settings_window::TITLE);
}

}  // namespace bkl_app::chrome

/*
 * Turns the settings window's update commands into update-flow calls. A CheckUpdate from the
 * window always starts a manual check.
 */
#include "bkl_app/dispatch/dispatch.hpp"
#include "bkl_app/update/update_flow.hpp"

// The settings window's update commands and the schedule's automatic check.

namespace bkl_app::dispatch {

using app::App;
using bkl_ui::state::UiCmd;

void on_update_cmd(App& app, const UiCmd& cmd) {
  if (cmd.is<UiCmd::CheckUpdate>()) {
    update::spawn_update_check(app, true);
  } else if (cmd.is<UiCmd::DownloadUpdate>()) {
    update::spawn_update_download(app);
  } else if (const auto* open = cmd.get_if<UiCmd::OpenDmg>()) {
    update::open_installer(app, open->path);
  }
}

// Forwards the caller's manual flag, which the schedule uses for its automatic check.
void spawn_update_check(App& app, bool manual) { update::spawn_update_check(app, manual); }

}  // namespace bkl_app::dispatch

#pragma once
// The settings window's commands applied by the shell: each preference is saved at once (the
// file loaded afresh, one key changed), the live switches follow, the folder picker runs on a
// thread of its own and the vault switch is started.
#include <functional>
#include <optional>
#include <string>

#include "bkl_app/app.hpp"
#include "bkl_core/settings.hpp"

namespace bkl_app::settings_wire {

// True when the command was a settings command and has been applied.
bool drain_settings_cmd(app::App& app, const bkl_ui::state::UiCmd& cmd);

// Loads settings.json of the current vault, changes one field and saves it; a failure is
// logged and shown as one toast. True when it was saved.
bool save_settings_field(app::App& app, const std::function<void(bkl_core::settings::Settings&)>& change);
// Replaces the daily-note heading in app.json.
bkl_core::Status save_appconfig_field(const std::string& heading);
// Starts the desktop's notification settings without waiting; logs when there is none.
void open_notification_settings(app::App& app);
// The notification settings programs tried in order, each with its arguments.
std::vector<std::vector<std::string>> notification_settings_commands();
// The first of them this desktop has, with its path; none where a click would open nothing.
std::optional<std::vector<std::string>> notification_settings_command();
// Whether a click on "open the notification settings" opens anything here: looked up once, since
// the programs on the path do not come and go while the program runs.
bool notification_settings_available();

// Clamps an opacity to 0.1 .. 1.0; what is not a number gives the default.
float clamp_opacity(float v);

}  // namespace bkl_app::settings_wire

#pragma once
// Launch at login as an XDG autostart entry: the program starts with the desktop session while
// "autostart/brisklet.desktop" exists in the user's configuration folder.
#include <filesystem>
#include <string>

#include "bkl_core/result.hpp"

namespace bkl_app::launch_at_login {

// $XDG_CONFIG_HOME/autostart/brisklet.desktop, else ~/.config/autostart/brisklet.desktop.
std::filesystem::path entry_path();
bool enabled();
// The desktop entry that starts this program.
std::string entry_text(const std::string& exe);
// Writes or removes the entry.
bkl_core::Status set(bool on);

}  // namespace bkl_app::launch_at_login

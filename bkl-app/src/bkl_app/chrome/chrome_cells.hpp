#pragma once
// The application's part for the quick-capture and settings windows: their shared cells, the
// settings window's record and the flag of the file and folder dialogs.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bkl_app/cells.hpp"
#include "bkl_app/tray/window_menu.hpp"
#include "bkl_ui/settings/settings_window.hpp"

namespace bkl_app::app {

struct ChromeCells {
  Shared<std::string> quick_text{make_shared_cell<std::string>()};
  // GUI time at which the quick-capture window last gained the focus.
  Shared<std::optional<double>> quick_focus{make_shared_cell<std::optional<double>>()};
  std::shared_ptr<bkl_ui::settings_window::SettingsHandles> settings_handles{};
  // True while one of the file or folder dialogs is open; one at a time.
  SharedFlag vault_pick_busy{make_flag()};
  // The settings window was open in the last frame (its record is refreshed when it opens).
  bool settings_was_open{false};
  // The status menu opened in our own windows by a right click.
  tray::SharedMenuPopup menu{std::make_shared<tray::MenuPopup>()};
};

}  // namespace bkl_app::app

#pragma once
// The quick-capture and settings windows as the shell keeps them: their cells, the refresh of
// the settings record when the window opens, and their registration in every frame.
#include "bkl_app/app.hpp"
#include "bkl_core/settings.hpp"

namespace bkl_gui {
struct GuiContext;
}

namespace bkl_app::chrome {

// What the settings window's record is read from, each time the window opens.
struct RecordSources {
  const app::Board& board;
  const Ports& ports;
  projection::Mirrors& mirrors;
};

// Makes the settings window's cells and fills the quick-capture text from its test hook; the
// open vault fills the switches and the record.
void init(app::App& app);
// The settings window's switches as the vault's settings have them.
void set_switches(bkl_ui::settings_window::SettingsSwitches& sws, const bkl_core::settings::Settings& s);
// The primary display's usable area in screen points; empty when unknown.
bkl_ui::settings_window::ScreenRect primary_screen(bkl_sys::system::Platform* sys);
// What the settings window shows of the world, read again each time it opens.
void refresh_settings_record(bkl_ui::settings_window::SettingsHandles& h, RecordSources from);
// Registers the windows that are open this frame.
void register_windows(app::App& app, bkl_gui::GuiContext& ctx);
// Empties the quick-capture text and its focus time (the window closed).
void quick_closed(app::ChromeCells& chrome);

}  // namespace bkl_app::chrome

#pragma once
// The quick-capture and settings windows as the shell keeps them: their cells, the refresh of
// the settings record when the window opens, and their registration in every frame.
#include "bkl_app/app.hpp"

namespace bkl_gui {
struct GuiContext;
}

namespace bkl_app::chrome {

// Builds the settings record and fills the quick-capture text from its test hook.
void init(app::App& app);
// The primary display's usable area in screen points; 1920 x 1080 when unknown.
bkl_ui::settings_window::ScreenRect primary_screen(app::App& app);
// What the settings window shows of the world, read again each time it opens.
void refresh_settings_record(app::App& app);
// Registers the windows that are open this frame.
void register_windows(app::App& app, bkl_gui::GuiContext& ctx);
// Empties the quick-capture text and its focus time (the window closed).
void quick_closed(app::App& app);

}  // namespace bkl_app::chrome

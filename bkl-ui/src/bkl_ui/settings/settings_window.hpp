#pragma once
// The settings window: an undecorated, transparent window titled "bkl-settings" with its own
// header above a scroll area of six sections (General, Sticker, Reminders, Data, Shortcuts,
// About). It writes no file: every action becomes a UI command; only the language tag, the
// unfocused opacity (while the slider moves) and the daily-note heading change in place.
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bkl_gui/ui.hpp"
#include "bkl_gui/viewport.hpp"
#include "bkl_ui/i18n.hpp"
#include "bkl_ui/state/cell.hpp"
#include "bkl_ui/state/state_cmd.hpp"
#include "bkl_ui/update/update.hpp"

namespace bkl_ui::settings_window {

inline constexpr std::string_view TITLE = "bkl-settings";
inline constexpr bkl_gui::Vec2 SIZE{380, 472};
inline constexpr bkl_gui::Vec2 MIN_SIZE{380, 420};
inline constexpr std::string_view VERSION = "0.3.0";
inline constexpr std::string_view WEB_HOST = "brisklet.app";

// The live values of the boolean settings: the shell stores them after saving, the window and
// the frame loop only load them.
struct SettingsSwitches {
  std::atomic<bool> noshare{true};
  std::atomic<bool> git_history{true};
  std::atomic<bool> check_updates{true};
  std::atomic<bool> filename_date_prefix{false};
  std::atomic<bool> daily_append{false};
  std::atomic<bool> calendar_sync_enabled{false};
  std::atomic<bool> reminders_sync_enabled{false};
};

struct SettingsHandles {
  // Written by the shell each time it opens the window (main thread).
  std::string vault_path{};
  state::SharedCmdQueue cmds{};
  state::Shared<std::string> lang{};
  state::Shared<float> opacity{};
  std::shared_ptr<SettingsSwitches> switches{std::make_shared<SettingsSwitches>()};
  state::Shared<std::string> daily_heading{};
  state::Shared<std::string> vault_display{};
  state::Shared<std::vector<std::string>> recent_vaults{};
  // The updater's state, written by the update threads; none reads as idle.
  update::SharedUpdateState update{};
  bool notify_off{false};
  // Whether the desktop has notification settings to open: without, the button that would open
  // them is not shown (the status says where due reminders go).
  bool notify_settings_available{true};
  bool calendar_access{false};
  bool reminders_access{false};
  // Whether the program starts with the desktop session (its autostart entry exists).
  bool launch_at_login{false};
  // The pointer in screen points, for moving the window by its header; none without a sample.
  std::function<std::optional<bkl_gui::Pos2>()> cursor_point{};
};

std::shared_ptr<SettingsHandles> make_handles(state::SharedCmdQueue cmds, state::Shared<std::string> lang,
                                              state::Shared<float> opacity);

struct ScreenRect {
  float min_x{0}, min_y{0}, max_x{1920}, max_y{1080};
};

// Centred 380 x 472, minimum 380 x 420, transparent, undecorated, active, no taskbar entry.
// Whether a file or folder chooser the window opened is up: the window then stays in the normal
// layer, so the chooser comes in front of it rather than behind.
enum class Chooser { Closed, Open };
bkl_gui::ViewportOptions builder(ScreenRect screen, Chooser chooser = Chooser::Closed);

// One frame of the window.
void pass(bkl_gui::Ui& ui, SettingsHandles& handles, const std::vector<std::string>& hotkey_lines);

// The opacity a slider position gives: 0.1 at the left end, 1.0 at the right.
float slider_value(float pointer_x, float left, float width);
// The percentage text of an opacity.
std::string percent_text(float value);

// Sections drawn by their own files.
void data_section(bkl_gui::Ui& ui, SettingsHandles& h, const i18n::I18n& tr);
void shortcuts_section(bkl_gui::Ui& ui, const std::vector<std::string>& hotkey_lines, const i18n::I18n& tr);
void about_section(bkl_gui::Ui& ui, SettingsHandles& h, const i18n::I18n& tr);

// A switch row: the label on the left, the switch on the right; a click pushes the command
// with the negated value.
void switch_row(bkl_gui::Ui& ui, SettingsHandles& h, const i18n::I18n& tr, std::string_view key, bool on,
                const std::function<state::UiCmd(bool)>& make);

}  // namespace bkl_ui::settings_window

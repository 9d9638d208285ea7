#pragma once
// The status-bar menu: its labels, the menu as data, its conversion into the status item's
// native menu, the icon drawn in code, the creation of the status item, the routing of menu ids
// to external events, and the shell's bookkeeping after creation (hotkey texts and cheat-sheet
// lines). The frame loop rebuilds the menu from the same functions (refresh_tray).
#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "bkl_app/cells.hpp"
#include "bkl_app/hotkeys/hotkeys.hpp"
#include "bkl_app/ports.hpp"
#include "bkl_app/tray/tray_sni.hpp"
#include "bkl_platform_mac/menu.hpp"
#include "bkl_ui/state/ext.hpp"

namespace bkl_app::app {
struct App;
}

namespace bkl_app::tray {

struct TrayLabels {
  std::string inbox, today, new_note, quick_add, show_edge, hide_stickers, pause_pins, settings,
      notif_warn, hotkeys, export_, import, migrate, exit, quick_hint_save, quick_hint_close, fmt_bold, fmt_italic,
      hk_tab;

  static TrayLabels for_locale(std::string_view lang);
};

struct MenuRow {
  struct Separator {
    bool operator==(const Separator&) const = default;
  };
  struct Submenu {
    std::string id{};
    std::string label{};
    std::vector<MenuRow> rows{};
    bool operator==(const Submenu&) const = default;
  };
  struct Item {
    std::string id{};
    std::string label{};
    std::optional<std::string> accelerator{};
    bool enabled{true};
    std::optional<bool> checked{};  // none: a plain item
    bool operator==(const Item&) const = default;
  };
  std::variant<Separator, Submenu, Item> value{};
  bool operator==(const MenuRow&) const = default;
};

using hotkeys::Flags;

std::vector<MenuRow> build_menu_spec(const std::vector<std::string>& lists, size_t current, bool pins_paused,
                                     const Flags& flags, const TrayLabels& labels, bool notifications_blocked);
std::vector<MenuRow> hotkey_cheatsheet_spec(const Flags& flags, const TrayLabels& labels);
// Appends the native items of the rows; key equivalents come from the ids and the flags.
void append_into(sni::NativeMenu& into, const std::vector<MenuRow>& rows, const Flags& flags);
std::optional<bkl_ui::ext::ExtEvent> route_menu_id(std::string_view id);

// The icon: 32 x 32 RGBA pixels, row by row.
inline constexpr int ICON_SIZE = 32;
std::vector<uint8_t> icon_pixels();

// Makes the status item with its menu. None when it cannot be made (reported; the program runs
// without it). An item made while no status-bar host runs is kept and registers once one appears.
std::optional<sni::TrayHandle> setup_tray(const bkl_ui::ext::SharedExtQueue& queue, const std::vector<std::string>& lists,
                                          size_t current, bool pins_paused, const Flags& flags,
                                          bool notifications_blocked, std::string_view lang, const Ports& ports);

// Keeps the handle and the flags and publishes the hotkey texts and the cheat-sheet lines.
void attach_tray(app::App& app, std::optional<sni::TrayHandle> handle, const Flags& flags);
// The label of every item row of the cheat sheet, in the language's words.
std::vector<std::string> cheat_sheet_lines(const Flags& flags, std::string_view lang);
// Publishes the cheat-sheet lines again when the interface language changed since they were
// built; before the hotkeys were attached there are none and nothing happens.
void hotkey_lines_follow_language(const Shared<std::vector<std::string>>& lines, const Flags& flags,
                                  const std::string& lang);

bkl_platform_mac::menu::MenuTitles main_menu_titles(std::string_view lang);

// The frame's status-menu step: at most every TRAY_GATE, a rebuild when the lists, the
// language, the pause state or the notification state changed.
inline constexpr std::chrono::seconds TRAY_GATE{2};
void refresh_tray(app::App& app);
// Rebuilds the main menus when the interface language changed (the menus skip an unchanged one).
void menus_follow_language(app::App& app);

}  // namespace bkl_app::tray

#pragma once
// The status menu inside our own windows: many desktops have no status-area host, and there the
// status item's menu (lists, today, new note, quick capture, edge board, hide stickers, pause
// pins, settings, shortcuts, export, import, migration, exit) would be out of reach. A right click
// on a sticker's title row or on the board header opens the same rows in a small window of their
// own at the pointer; the mouse or the arrow keys with Enter choose a row, which goes the way the
// status menu's click goes. Escape or a click elsewhere closes it.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bkl_app/ports.hpp"
#include "bkl_app/tray/tray_setup.hpp"
#include "bkl_gui/geometry.hpp"
#include "bkl_gui/input.hpp"

namespace bkl_gui {
class GuiContext;
class Ui;
}  // namespace bkl_gui

namespace bkl_app::tray {

inline constexpr std::string_view MENU_TITLE = "bkl-menu";
inline constexpr float MENU_W = 280, MENU_ROW_H = 22, MENU_SEP_H = 9, MENU_PAD = 6;
// How far down a window a right click opens the menu: a sticker's title row, the board header.
inline constexpr float STICKER_MENU_BAND = 38, BOARD_MENU_BAND = 44;

// One line of the menu: a row that can be chosen (id set, enabled), an information row (the
// shortcuts), a heading (a submenu's label; its rows follow) or a separator.
struct MenuLine {
  std::string id{};
  std::string label{};
  std::optional<std::string> accel{};
  bool enabled{true};
  std::optional<bool> checked{};
  bool separator{false};
  bool heading{false};
  bool operator==(const MenuLine&) const = default;
};

// The status menu's rows as lines; a submenu becomes its heading followed by its rows.
std::vector<MenuLine> flatten(const std::vector<MenuRow>& rows);
// The menu's height for these lines.
float menu_height(const std::vector<MenuLine>& lines);
// The next line that can be chosen from `from` in direction +1 or -1 (wrapping); -1 when none.
int next_choosable(const std::vector<MenuLine>& lines, int from, int dir);
// Where a menu `w` wide and `h` high opens for a click at `at` so that it lies inside the screen
// rectangle (the usable area of the screen the click was on).
bkl_gui::Pos2 menu_origin(bkl_gui::Pos2 at, float h, bkl_gui::Rect screen, float w = MENU_W);
// The menu's width for its widest row (label, check column, shortcut and insets): at least
// MENU_W, so that no row's words are cut, and at most the screen's width.
float menu_width(float widest_row, float screen_w);
// What one line needs across, from the widths of its label and its shortcut text (0 without one).
float row_width(float label_w, float accel_w);

struct MenuPopup {
  std::optional<bkl_gui::Pos2> request{};  // a right click's screen point, waiting for the frame
  bool open{false};
  bkl_gui::Pos2 at{};
  float h{0};       // the window's height: the menu's, or the screen's when the menu is taller
  float scroll{0};  // how far the rows are scrolled up in a menu taller than its window
  std::vector<MenuLine> lines{};
  float w{MENU_W};
  int hover{-1};
  std::optional<bkl_gui::Pos2> pointer{};  // where the pointer was last seen in the menu's window
  bool closing{false};
  std::optional<double> gained{};  // GUI time at which the menu window got the keyboard
  std::optional<Instant> focus_since{};
  bool focus_done{false};
  // Opened from the board's header: the board stays open while the menu shows, though the
  // pointer now lies over the menu and not over the board.
  bool holds_board{false};
};
using SharedMenuPopup = std::shared_ptr<MenuPopup>;

// A right click in the top `band` points of a window asks for the menu at that screen point;
// `holds_board` when the window is the board, which then stays open while the menu shows.
void watch_menu_click(bkl_gui::Ui& ui, const SharedMenuPopup& popup, float band, bool holds_board = false);
// Whether a menu asked for or open from the board's header holds the board open.
bool holds_board(const MenuPopup& popup);
// The open menu's window for one frame: draws its rows, follows the pointer, the wheel and every
// arrow-key press, and pushes the chosen row's event.
void menu_pass(bkl_gui::Ui& ui, MenuPopup& m, const bkl_ui::ext::SharedExtQueue& ext);

}  // namespace bkl_app::tray

namespace bkl_app::app {
struct App;
}

namespace bkl_app::tray {
// Opens a requested menu, shows the open one and asks the keyboard for it.
void step_window_menu(app::App& app, bkl_gui::GuiContext& ctx);
}  // namespace bkl_app::tray

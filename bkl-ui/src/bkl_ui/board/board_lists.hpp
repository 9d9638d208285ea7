#pragma once
// The lists in the board window: a wrapping row of chips (a click makes that list current, a
// secondary click on a list opens its menu to rename or delete it), a dashed chip that opens an
// input for a new list, the rename row and the red confirmation pill of a list delete. Only
// draws and pushes commands; the shell applies them.
#include <string>
#include <string_view>
#include <vector>

#include "bkl_ui/board/board_handles.hpp"
#include "bkl_ui/board/board_paint.hpp"
#include "bkl_ui/i18n.hpp"

namespace bkl_gui {
struct Ui;
}

namespace bkl_ui::board_window {

inline constexpr float CHIP_LABEL_MAX = 120;

void board_chip_ui(bkl_gui::Ui& ui, BoardHandles& h, const bkl_ui::i18n::I18n& i18n, const Theme& th,
                   std::string_view name, std::string label, std::string_view shown, bool no_menu, Color32 outline);

// Inbox chip, one chip per list, then the new-list chip or its input.
void chip_row(bkl_gui::Ui& ui, const Theme& th, BoardHandles& h, const bkl_ui::i18n::I18n& i18n,
              std::string_view shown, const std::vector<std::string>& names);

// The open chip menu, drawn over everything; call after the window's content.
void chip_menu(bkl_gui::Ui& ui, const Theme& th, const bkl_ui::i18n::I18n& i18n, BoardHandles& h);

// Drops expired arms; the name the pill shows, if any list is armed.
std::optional<std::string> armed_list(BoardHandles& h, Instant now);
void list_delete_confirmation(bkl_gui::Ui& ui, const Theme& th, const bkl_ui::i18n::I18n& i18n, BoardHandles& h);

void rename_row(bkl_gui::Ui& ui, const Theme& th, BoardHandles& h);

// The points of the new-list chip's dashed outline: segments [d, min(d + 3, L)] for d = 0, 6, ...
std::vector<std::pair<bkl_gui::Pos2, bkl_gui::Pos2>> stadium_dashes(const bkl_gui::Rect& r);

// What a rename ends in, given this frame's keys and buttons.
enum class RenameDecision { None, Commit, Cancel };
RenameDecision rename_decision(bool enter, bool escape, bool ok_clicked, bool cancel_clicked);

}  // namespace bkl_ui::board_window

#pragma once
// The sticker's title row: 38 points across the top of the body. It is the window's drag handle,
// a strip of icon buttons from the right edge (close, pin, follow across desktops, delete with a
// 3-second confirmation, reminder, done), a grip and the colour dot on the left, and between
// them the note's title edited in place.
#include <optional>
#include <string_view>

#include "bkl_gui/ui.hpp"
#include "bkl_ui/sticker_chrome/sticker_handles.hpp"
#include "bkl_ui/sticker_chrome/sticker_labels.hpp"
#include "bkl_ui/sticker_chrome/sticker_palette.hpp"

namespace bkl_ui::sticker_chrome {

inline constexpr float TITLE_ROW_H = 38.0f;
// How long a click on the delete button keeps it armed.
inline constexpr auto DELETE_ARM_WINDOW = std::chrono::seconds(3);

// The title area between the colour dot and the done button; empty (zero wide) when the row is
// too narrow for it.
bkl_gui::Rect title_area(const bkl_gui::Rect& row);

// Whether the sticker's title field has its window's keyboard focus.
bool title_focused(bkl_gui::Ui& ui, std::string_view id);

// Draws the row and applies its actions. The title field edits the note's title in place (the
// ephemeral note's, else the board's) and marks a board note's title edited; view.title follows.
void title_row(bkl_gui::Ui& ui, const SharedBoard& board, std::string_view id, const StickerHandles& handles,
               StickerView& view, std::optional<Sheet> sheet, const StickerLabels& labels, float pos_x, float pos_y,
               const Pal& pal);

}  // namespace bkl_ui::sticker_chrome

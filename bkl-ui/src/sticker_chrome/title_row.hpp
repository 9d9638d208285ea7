#pragma once
// The sticker's title row: 38 points across the top of the body.
#include <optional>
#include <string_view>

#include "bkl_gui/ui.hpp"
#include "bkl_ui/sticker_chrome/sticker_handles.hpp"
#include "bkl_ui/sticker_chrome/sticker_labels.hpp"
#include "bkl_ui/sticker_chrome/sticker_palette.hpp"

namespace bkl_ui::sticker_chrome {

inline constexpr float TITLE_ROW_H = 38.0f;

// Allocates the row's full width x 38 and draws the title and its buttons; commands go through
// push_cmd.
void title_row(bkl_gui::Ui& ui, const SharedBoard& board, std::string_view id, const StickerHandles& handles,
               const StickerView& view, std::optional<Sheet> sheet, const StickerLabels& labels, float pos_x,
               float pos_y, const Pal& pal);

}  // namespace bkl_ui::sticker_chrome

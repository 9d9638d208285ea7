#pragma once
// The sheets a sticker shows over its body: the reminder sheet and the colour sheet.
#include <string_view>

#include "bkl_gui/ui.hpp"
#include "bkl_ui/sticker_chrome/sticker_handles.hpp"
#include "bkl_ui/sticker_chrome/sticker_labels.hpp"
#include "bkl_ui/sticker_chrome/sticker_palette.hpp"

namespace bkl_ui::sticker_chrome {

// Draws the open sheet inside the body's scroll area.
void sheet_dispatch(bkl_gui::Ui& ui, const StickerHandles& handles, std::string_view id, Sheet sheet,
                    const SharedBoard& board, const StickerView& view, const StickerLabels& labels, const Pal& pal);

}  // namespace bkl_ui::sticker_chrome

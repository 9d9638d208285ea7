#pragma once
// The sheets a sticker shows over its body: the reminder sheet (presets, a custom day and time,
// the repeat rule, the current reminder with a clear button) and the colour sheet (six papers).
// They push commands and record the due toast; they write nothing themselves.
#include <string_view>

#include "bkl_gui/ui.hpp"
#include "bkl_ui/sticker_chrome/sticker_handles.hpp"
#include "bkl_ui/sticker_chrome/sticker_labels.hpp"
#include "bkl_ui/sticker_chrome/sticker_palette.hpp"

namespace bkl_ui::sticker_sheets {

using sticker_chrome::Pal;
using sticker_chrome::Sheet;
using sticker_chrome::StickerHandles;
using sticker_chrome::StickerLabels;
using sticker_chrome::StickerView;

// Runs the open sheet; Escape closes it from the next frame on (this frame still draws it).
void dispatch(bkl_gui::Ui& ui, std::string_view id, const StickerHandles& handles, Sheet sheet,
              const StickerView& view, const StickerLabels& labels, const Pal& pal);

void clock_sheet(bkl_gui::Ui& ui, std::string_view id, const StickerHandles& handles, const StickerView& view,
                 const StickerLabels& labels, const Pal& pal);
void palette_sheet(bkl_gui::Ui& ui, std::string_view id, const StickerHandles& handles, const StickerView& view,
                   const StickerLabels& labels, const Pal& pal);

// The panel of the colour sheet and its swatches, in order: the theme's own paper (no name),
// then "mint", "pink", "sky", "lilac", "peach".
inline constexpr float PALETTE_W = 236;
inline constexpr float PALETTE_H = 78;

// Closing a sheet removes the note's entry; the sheet is gone from the next frame on.
void close_sheet(const StickerHandles& handles, std::string_view id);
// Pushes the new reminder and records the toast that offers to undo it.
void set_due(bkl_gui::Ui& ui, const StickerHandles& handles, std::string_view id, const StickerView& view,
             std::optional<bkl_core::datetime::LocalDateTime> due);

}  // namespace bkl_ui::sticker_sheets

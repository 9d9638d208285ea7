#include "bkl_ui/sticker_chrome/sticker_sheets.hpp"

namespace bkl_ui::sticker_chrome {

// The sheets themselves come with the reminder and colour sheets; until then an open sheet is an
// empty area.
void sheet_dispatch(bkl_gui::Ui&, const StickerHandles&, std::string_view, Sheet, const SharedBoard&,
                    const StickerView&, const StickerLabels&, const Pal&) {}

}  // namespace bkl_ui::sticker_chrome

#pragma once
// The per-frame pass of one sticker window: the note's view, position and size reports, edit
// focus and freshness, the fade, the paper with its border, divider, dog-ear and resize grip,
// and the body inside.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "bkl_gui/ui.hpp"
#include "bkl_ui/sticker_chrome/resize_tracker.hpp"
#include "bkl_ui/sticker_chrome/sticker_handles.hpp"
#include "bkl_ui/sticker_chrome/sticker_labels.hpp"

namespace bkl_ui::sticker_chrome {

// Where a grip drag started.
struct GripDrag {
  bkl_gui::Pos2 p0{};
  bkl_gui::Vec2 size0{};
};

// Called from the sticker window's paint callback once per frame, on the main thread.
void pass(bkl_gui::Ui& ui, const SharedBoard& board, std::string_view id, const StickerHandles& handles,
          std::optional<float> manual_h, bool os_live_resize, const StickerLabels& labels, bkl_gui::Pos2 pos,
          bkl_gui::Vec2 size);

// True while flag is set, an OS resize burst of the sticker has not reached its deadline, or its
// own grip resize is in flight: the shell then holds back the editor's height reports.
bool height_merge_suspended(bkl_gui::GuiContext& ctx, std::string_view id, bool flag);

// The overdue dog-ear's size by seconds overdue.
float dog_ear_size(int64_t overdue_secs);
// Seconds until the next repaint a due time asks for (the due moment, then the 1- and 3-day
// overdue steps); none once 3 days overdue.
std::optional<int64_t> due_wake_secs(int64_t secs_until_due);

// The sheet auto-open test probe: "<id>:clock|palette:<ms>".
namespace sheet_autopen_probe {
struct SheetAutopenProbe {
  std::string id{};
  Sheet sheet{Sheet::Clock};
  std::chrono::milliseconds delay{};
  bool operator==(const SheetAutopenProbe&) const = default;
};
std::optional<SheetAutopenProbe> parse(std::string_view value);
// Parsed once per process from BKL_NTV_SHEET_AUTOPEN.
const std::optional<SheetAutopenProbe>& PARSED();
}  // namespace sheet_autopen_probe

}  // namespace bkl_ui::sticker_chrome

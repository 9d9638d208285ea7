#pragma once
// The body of one board group: the "This week" sub-label, the note rows, the folded "Older" rows,
// and the fold row that the Done group's header uses too. Rows never change notes: each control
// pushes one command on the queue.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bkl_ui/board/board_groups.hpp"
#include "bkl_ui/board/board_paint.hpp"
#include "bkl_ui/i18n.hpp"
#include "bkl_ui/sticker_chrome/sticker_labels.hpp"

namespace bkl_gui {
struct Ui;
}

namespace bkl_ui::board_window {

using DeleteArmed = Shared<std::map<std::string, Instant>>;
using bkl_ui::sticker_chrome::StickerLabels;

inline constexpr auto DELETE_ARM_SECS = 3;

// Whether an arming at `since` still holds at `now` (less than 3 whole seconds).
bool arm_holds(Instant since, Instant now);

// The shown repeat chip text: the translated daily and weekly rules, any other rule as stored.
std::string repeat_text(const bkl_ui::i18n::I18n& i18n, std::string_view rule);

// The title shortened to w with "…", or whole when w is 20 or less.
std::string shorten_title(std::string_view title, float w, const std::function<float(std::string_view)>& width);

void render_group_content(bkl_gui::Ui& ui, bkl_ui::state::CmdQueue& cmds, const DeleteArmed& delete_armed,
                          const bkl_ui::i18n::I18n& i18n, const Theme& th, const StickerLabels& labels,
                          TodayGroup group, const std::vector<const BoardRow*>& recent,
                          const std::vector<const BoardRow*>& older, const LocalDateTime& now);

void row_ui(bkl_gui::Ui& ui, bkl_ui::state::CmdQueue& cmds, const DeleteArmed& delete_armed,
            const bkl_ui::i18n::I18n& i18n, const Theme& th, const StickerLabels& labels, const BoardRow& row,
            std::string_view list_name, const LocalDateTime& now);

// Paints only; the caller handles the clicks.
void paint_fold_row(bkl_gui::Ui& ui, const Theme& th, const bkl_gui::Rect& r, std::string_view label,
                    const std::optional<std::string>& count, bool expanded, float inset, bkl_gui::Id tri_id);

// A row 1 high across the full width with a line along its top.
void hairline_rule(bkl_gui::Ui& ui, const Theme& th);

}  // namespace bkl_ui::board_window

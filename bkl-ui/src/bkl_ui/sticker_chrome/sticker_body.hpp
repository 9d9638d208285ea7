#pragma once
// The content of a sticker below its paper: the error banner of a damaged note, the title row,
// the editor area (or an open sheet, growing the window until it fits) and the due bar with the
// time left or the reminder toast and its undo.
#include <optional>
#include <string>
#include <string_view>

#include "bkl_gui/ui.hpp"
#include "bkl_ui/sticker_chrome/sticker_handles.hpp"
#include "bkl_ui/sticker_chrome/sticker_labels.hpp"
#include "bkl_ui/sticker_chrome/sticker_palette.hpp"

namespace bkl_ui::sticker_chrome {

inline constexpr float DUE_BAR_H = 28.0f;
// The line above the text of a note too large to edit.
inline constexpr float READ_ONLY_LINE_H = 24.0f;
inline constexpr float BANNER_H = 30.0f;
inline constexpr float EDITOR_MIN_H = 60.0f;

// The window height last asked for to fit the open sheet.
struct SheetAutoHeight {
  float h{0};
  bkl_gui::Instant until{};  // the request + 800 ms
};

struct BodyInput {
  bkl_gui::Vec2 size{};  // stored inner size
  float inset{0};        // 30 for a damaged note
  const StickerLabels* labels{nullptr};
  Pal pal{};             // faded
  float fade{1.0f};
  SharedBoard board{};
  std::string id{};
  const StickerHandles* handles{nullptr};
  StickerView* view{nullptr};  // the title row updates its title after an edit
  std::optional<Sheet> sheet{};
  bkl_gui::Pos2 pos{};
  bkl_gui::Rect body_rect{};
};

// Runs the body; returns the due bar's rectangle.
bkl_gui::Rect sticker_body(bkl_gui::Ui& ui, const BodyInput& in);

// Whole seconds from now to due, truncated toward zero.
int64_t secs_until(const LocalDateTime& due, const LocalDateTime& now);

struct DueText {
  std::string text{};
  bool overdue{false};  // drawn in the alert colour
  bool operator==(const DueText&) const = default;
};
// The due bar's text for a view with a due time that is not done; none otherwise.
std::optional<DueText> due_bar_text(const StickerView& view, const LocalDateTime& now, const StickerLabels& labels);

// The editor area's height for a stored window height.
float editor_height(float window_h, float inset);

}  // namespace bkl_ui::sticker_chrome

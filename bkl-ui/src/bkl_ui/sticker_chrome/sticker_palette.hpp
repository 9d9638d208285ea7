#pragma once
// Paper colours by name and the fourteen colours every piece of sticker chrome is drawn with.
#include <optional>
#include <string_view>

#include "bkl_gui/color.hpp"

namespace bkl_ui::sticker_chrome {

using bkl_gui::Color32;

struct Pal {
  Color32 ink{};
  Color32 ink_soft{};
  Color32 ink_faint{};
  Color32 icon{};
  Color32 done{};
  Color32 done_fill{};
  Color32 alert_fill{};
  Color32 alert{};
  Color32 hover{};
  Color32 divider{};
  Color32 press{};
  Color32 border{};
  Color32 grip{};
  Color32 grip_hover{};
  bool operator==(const Pal&) const = default;

  // Every byte (alpha too) scaled by f and rounded; f >= 1 leaves the palette as it is.
  Pal with_fade(float f) const;
};

// A named paper ("sky", "mint", "pink", "lilac", "peach"; exact) or the theme's own paper.
Color32 paper_for(std::optional<std::string_view> color);
// Slot 2 of the theme for named papers, slot 1 otherwise.
Color32 paper_hover_for(std::optional<std::string_view> color);
// The chrome colours on the paper of this colour name, in the current theme.
Pal pal_for(std::optional<std::string_view> color);
// The chrome colours on the theme's own paper with the theme's faint hover (the resize grip's).
Pal theme_pal();

}  // namespace bkl_ui::sticker_chrome

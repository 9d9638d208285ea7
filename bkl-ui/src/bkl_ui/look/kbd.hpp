#pragma once
// Keyboard keys drawn as small raised caps with a monospace label, in the current theme.
#include <memory>
#include <string_view>

#include "bkl_gui/painter.hpp"
#include "bkl_gui/ui.hpp"

namespace bkl_ui::kbd {

// Outline and depth-strip colour of a cap in the current theme.
bkl_gui::Color32 shadow_color();
// The label laid out as a cap shows it: monospace 11, theme slot 6.
std::shared_ptr<const bkl_gui::Galley> layout_label(const bkl_gui::Fonts& fonts, std::string_view label);
// Label width + 10 by label height + 4.
bkl_gui::Vec2 cap_size(const bkl_gui::Galley& label);

// Allocates exactly the cap's size at the cursor (hover only) and paints the cap there.
bkl_gui::Response cap(bkl_gui::Ui& ui, std::string_view label);
// The width a cap for this label takes; allocates and paints nothing.
float cap_w(const bkl_gui::Ui& ui, std::string_view label);
// One cap filling the rectangle, its label centred vertically.
void paint(const bkl_gui::Painter& p, const bkl_gui::Rect& r, const std::shared_ptr<const bkl_gui::Galley>& label);
// The same cap with its label centred on the line y = anchor_y, to line up with nearby text.
void paint_anchored(const bkl_gui::Painter& p, const bkl_gui::Rect& r,
                    const std::shared_ptr<const bkl_gui::Galley>& label, float anchor_y);

}  // namespace bkl_ui::kbd

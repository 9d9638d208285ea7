#pragma once
// Turns a window's recorded shapes into Dear ImGui draw commands.
#include "bkl_gui/painter.hpp"

struct ImDrawList;

namespace bkl_gui::native {

struct ImFonts;

void draw_shapes(const ShapeList& shapes, ImDrawList& dl, ImFonts& fonts, Vec2 display_size);

}  // namespace bkl_gui::native

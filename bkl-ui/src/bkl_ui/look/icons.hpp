#pragma once
// Line icons drawn as strokes on a 24 x 24 grid stretched onto the caller's rectangle.
#include <vector>

#include "bkl_gui/color.hpp"
#include "bkl_gui/geometry.hpp"
#include "bkl_gui/painter.hpp"

namespace bkl_ui::icons {

using bkl_gui::Color32;
using bkl_gui::Painter;
using bkl_gui::Pos2;
using bkl_gui::Rect;

// min(width, height) x 1.5 / 16, kept within 1.1 .. 2.0.
float stroke_width(const Rect& r);
// A grid point (0 .. 24 on both axes) on the rectangle.
Pos2 grid(const Rect& r, float gx, float gy);

// A circle as one polyline of 21 points, every 18 degrees, the last repeating the first.
void circle(const Painter& p, const Rect& r, Color32 color, float cx, float cy, float radius, float width);
// Appends the points of an elliptical arc (large-arc flag 0, no rotation) from the grid point
// (sx, sy), which the list already holds, to (sx + dx, sy + dy); the start is not appended.
void svg_arc(const Rect& r, bool sweep, std::vector<Pos2>& pts, float sx, float sy, float rx, float ry, float dx,
             float dy);

void pin(const Painter& p, const Rect& r, Color32 color);
void zap(const Painter& p, const Rect& r, Color32 color);
void plus(const Painter& p, const Rect& r, Color32 color);
void alert(const Painter& p, const Rect& r, Color32 color);
void check(const Painter& p, const Rect& r, Color32 color);
void clock(const Painter& p, const Rect& r, Color32 color);
void close(const Painter& p, const Rect& r, Color32 color);
void trash(const Painter& p, const Rect& r, Color32 color);
void layers(const Painter& p, const Rect& r, Color32 color);
void repeat(const Painter& p, const Rect& r, Color32 color);
void search(const Painter& p, const Rect& r, Color32 color);
void chev_up(const Painter& p, const Rect& r, Color32 color);
void chev_down(const Painter& p, const Rect& r, Color32 color);

}  // namespace bkl_ui::icons

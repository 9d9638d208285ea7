/*
 * Value types for 2D layout, with y growing downward: top() is min.y and bottom() is max.y. Vec2
 * is a displacement and Pos2 a location, so subtracting two positions yields a Vec2 and adding a
 * Vec2 moves a Pos2. Rect keeps only its min and max corners, and every size, edge and combining
 * operation is derived from those two. Margin and Align2 produce or adjust Rects, and
 * CornerRadius, Stroke and StrokeKind describe how a rectangle is painted.
 */
#pragma once
// Points, vectors, rectangles and the small records shapes are drawn with. All in points.
#include <algorithm>
#include <cmath>
#include <limits>

#include "bkl_gui/color.hpp"

namespace bkl_gui {

struct Vec2 {
  float x{0};
  float y{0};
  constexpr Vec2 operator+(Vec2 o) const { return {x + o.x, y + o.y}; }
  constexpr Vec2 operator-(Vec2 o) const { return {x - o.x, y - o.y}; }
  constexpr Vec2 operator*(float f) const { return {x * f, y * f}; }
  constexpr Vec2 operator/(float f) const { return {x / f, y / f}; }
  constexpr Vec2 operator-() const { return {-x, -y}; }
  // std::hypot avoids the overflow or underflow of squaring large or tiny components; length_sq
  // skips the square root, which is enough for comparing distances.
  float length() const { return std::hypot(x, y); }
  constexpr float length_sq() const { return x * x + y * y; }
  bool operator==(const Vec2&) const = default;
  // Both components set to the same value, e.g. splat(2) is (2, 2).
  static constexpr Vec2 splat(float v) { return {v, v}; }
};

struct Pos2 {
  float x{0};
  float y{0};
  constexpr Pos2 operator+(Vec2 v) const { return {x + v.x, y + v.y}; }
  constexpr Pos2 operator-(Vec2 v) const { return {x - v.x, y - v.y}; }
  // The difference of two positions is a displacement, not a position.
  constexpr Vec2 operator-(Pos2 o) const { return {x - o.x, y - o.y}; }
  constexpr Vec2 to_vec2() const { return {x, y}; }
  float distance(Pos2 o) const { return (*this - o).length(); }
  bool operator==(const Pos2&) const = default;
};

inline constexpr float INF = std::numeric_limits<float>::infinity();

struct Rect {
  Pos2 min{};
  Pos2 max{};

  static constexpr Rect from_min_max(Pos2 a, Pos2 b) { return {a, b}; }
  static constexpr Rect from_min_size(Pos2 a, Vec2 s) { return {a, a + s}; }
  // Centred on c: c = (10, 10) and s = (4, 6) give min (8, 7) and max (12, 13).
  static constexpr Rect from_center_size(Pos2 c, Vec2 s) { return {c - s / 2, c + s / 2}; }
  // Infinite bounds contain every finite point, and intersecting with this rect leaves the other
  // rect unchanged.
  static constexpr Rect everything() { return {{-INF, -INF}, {INF, INF}}; }
  // Inverted infinite bounds: union_with on this rect returns the other rect unchanged, and
  // is_positive is false, so it can start a running bounding box.
  static constexpr Rect nothing() { return {{INF, INF}, {-INF, -INF}}; }

  constexpr float width() const { return max.x - min.x; }
  constexpr float height() const { return max.y - min.y; }
  constexpr Vec2 size() const { return {width(), height()}; }
  constexpr Pos2 center() const { return {(min.x + max.x) / 2, (min.y + max.y) / 2}; }
  constexpr Pos2 left_top() const { return min; }
  constexpr Pos2 right_top() const { return {max.x, min.y}; }
  constexpr Pos2 left_bottom() const { return {min.x, max.y}; }
  constexpr Pos2 right_bottom() const { return max; }
  constexpr float left() const { return min.x; }
  constexpr float right() const { return max.x; }
  constexpr float top() const { return min.y; }
  constexpr float bottom() const { return max.y; }
  // Strict, so a zero-width or zero-height rect, and nothing(), are not positive.
  constexpr bool is_positive() const { return min.x < max.x && min.y < max.y; }
  // Half-open on no side: a pointer on the edge counts as inside, as hit tests expect.
  constexpr bool contains(Pos2 p) const { return min.x <= p.x && p.x <= max.x && min.y <= p.y && p.y <= max.y; }
  // Ranges are closed, so two rects that only touch along an edge still count as intersecting.
  constexpr bool intersects(const Rect& o) const {
    return min.x <= o.max.x && o.min.x <= max.x && min.y <= o.max.y && o.min.y <= max.y;
  }
  // Disjoint inputs give an inverted rect: x ranges [0, 10] and [20, 30] give min.x 20 and max.x
  // 10, a width of -10, so callers test is_positive before using it.
  constexpr Rect intersect(const Rect& o) const {
    return {{std::max(min.x, o.min.x), std::max(min.y, o.min.y)}, {std::min(max.x, o.max.x), std::min(max.y, o.max.y)}};
  }
  // The smallest rect covering both, even where the two are far apart.
  constexpr Rect union_with(const Rect& o) const {
    return {{std::min(min.x, o.min.x), std::min(min.y, o.min.y)}, {std::max(max.x, o.max.x), std::max(max.y, o.max.y)}};
  }
  // Each side moves inward by m, so the width and height drop by 2m; a negative m grows the rect.
  constexpr Rect shrink(float m) const { return expand(-m); }
  constexpr Rect expand(float m) const { return {{min.x - m, min.y - m}, {max.x + m, max.y + m}}; }
  constexpr Rect translate(Vec2 v) const { return {min + v, max + v}; }
  bool operator==(const Rect&) const = default;
};

// Corner radii, clockwise from the top-left corner.
struct CornerRadius {
  float nw{0};
  float ne{0};
  float sw{0};
  float se{0};
  static constexpr CornerRadius same(float r) { return {r, r, r, r}; }
  constexpr bool is_zero() const { return nw == 0 && ne == 0 && sw == 0 && se == 0; }
  bool operator==(const CornerRadius&) const = default;
};

struct Stroke {
  float width{0};
  Color32 color{};
  // Nothing visible is drawn when the width is not positive or the colour is fully transparent.
  constexpr bool is_empty() const { return width <= 0 || color.is_transparent(); }
  bool operator==(const Stroke&) const = default;
};

// Where a rectangle's outline lies relative to its edge.
enum class StrokeKind { Inside, Middle, Outside };

struct Margin {
  float left{0};
  float right{0};
  float top{0};
  float bottom{0};
  static constexpr Margin same(float m) { return {m, m, m, m}; }
  // x goes to both left and right and y to both top and bottom.
  static constexpr Margin symmetric(float x, float y) { return {x, x, y, y}; }
  // Total horizontal and vertical space the margin takes, e.g. same(4).sum() is (8, 8).
  constexpr Vec2 sum() const { return {left + right, top + bottom}; }
  // Moves each edge inward by its own side: left 2 and top 3 on [0, 0]–[10, 10] give [2, 3]–[10,
  // 10] when right and bottom are zero.
  constexpr Rect shrink_rect(const Rect& r) const {
    return {{r.min.x + left, r.min.y + top}, {r.max.x - right, r.max.y - bottom}};
  }
  constexpr Rect expand_rect(const Rect& r) const {
    return {{r.min.x - left, r.min.y - top}, {r.max.x + right, r.max.y + bottom}};
  }
  bool operator==(const Margin&) const = default;
};

enum class Align { Min, Center, Max };

// Alignment on both axes, used to anchor text at a point.
struct Align2 {
  Align x{Align::Min};
  Align y{Align::Min};
  static constexpr Align2 left_top() { return {Align::Min, Align::Min}; }
  static constexpr Align2 left_center() { return {Align::Min, Align::Center}; }
  static constexpr Align2 center_center() { return {Align::Center, Align::Center}; }
  static constexpr Align2 right_center() { return {Align::Max, Align::Center}; }
  static constexpr Align2 right_top() { return {Align::Max, Align::Min}; }
  // The rectangle of the given size placed at pos according to this alignment.
  constexpr Rect anchor_size(Pos2 pos, Vec2 size) const {
    // pos is the point on the rect that the alignment names: with Max, pos.x = 100 and size.x =
    // 40, the rect spans x 60 to 100; with Center it spans 80 to 120.
    float x0 = x == Align::Min ? pos.x : x == Align::Center ? pos.x - size.x / 2 : pos.x - size.x;
    float y0 = y == Align::Min ? pos.y : y == Align::Center ? pos.y - size.y / 2 : pos.y - size.y;
    return Rect::from_min_size({x0, y0}, size);
  }
};

// t is not clamped: t = 0 gives a, t = 1 gives b, and values outside [0, 1] extrapolate.
inline float lerp(float a, float b, float t) { return a + (b - a) * t; }

}  // namespace bkl_gui

#pragma once
// Plain value types of the text system: UTF-16 ranges, points, sizes, rectangles and colours.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace bkl_sys {

// The "no such index" answer of index queries.
inline constexpr size_t NOT_FOUND = std::numeric_limits<size_t>::max();

// A span of UTF-16 code units.
struct Range {
  size_t location{0};
  size_t length{0};

  size_t end() const { return location + length; }
  bool contains(size_t i) const { return i >= location && i < end(); }
  bool empty() const { return length == 0; }
  bool operator==(const Range&) const = default;
};

struct Point {
  double x{0};
  double y{0};
  bool operator==(const Point&) const = default;
};

struct Size {
  double width{0};
  double height{0};
  bool operator==(const Size&) const = default;
};

struct Rect {
  double x{0};
  double y{0};
  double width{0};
  double height{0};

  double max_x() const { return x + width; }
  double max_y() const { return y + height; }
  Point origin() const { return {x, y}; }
  Size size() const { return {width, height}; }
  bool is_empty() const { return width <= 0 || height <= 0; }
  // Half-open on the far edges, like the platform's point-in-rect test.
  bool contains(Point p) const { return p.x >= x && p.x < x + width && p.y >= y && p.y < y + height; }
  bool operator==(const Rect&) const = default;
};

struct EdgeInsets {
  double top{0};
  double left{0};
  double bottom{0};
  double right{0};
  bool operator==(const EdgeInsets&) const = default;
};

// Straight (not premultiplied) sRGB colour, one byte per component.
struct Rgba {
  uint8_t r{0};
  uint8_t g{0};
  uint8_t b{0};
  uint8_t a{255};
  bool operator==(const Rgba&) const = default;
};

}  // namespace bkl_sys

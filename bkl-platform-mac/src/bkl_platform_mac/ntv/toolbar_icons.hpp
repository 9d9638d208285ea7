#pragma once
// The toolbar's icons, drawn by us: strokes, dots and letters in a 16 x 16 box (y down) that is
// centred in the button and painted in the button's tint. Named as the platform's symbols.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bkl_sys/text/geometry.hpp"

namespace bkl_platform_mac::ntv::toolbar {

inline constexpr double ICON_BOX = 16;

struct IconStroke {
  std::vector<bkl_sys::Point> points{};
  double width{1.5};
};
struct IconDot {
  bkl_sys::Point center{};
  double radius{1.25};
};
struct IconLetters {
  std::string text{};
  double size{14};
  bool bold{false};
  bool oblique{false};
};
struct Icon {
  std::vector<IconStroke> strokes{};
  std::vector<IconDot> dots{};
  std::optional<IconLetters> letters{};
};

// The icon of a symbol name, or null when the set has none.
const Icon* icon_named(std::string_view name);

}  // namespace bkl_platform_mac::ntv::toolbar

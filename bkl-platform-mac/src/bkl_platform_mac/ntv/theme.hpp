#pragma once
// The colours the application gives an editor: eleven sRGB colours with straight alpha, read by
// index. 0 body text and caret; 1 muted text, unchecked boxes, toolbar icons at rest; 2 placeholder
// and role-2 text; 3 accent (inline code, checked boxes, pressed icons); 4 inline-code background
// and pressed button; 5 role-4 text and the check mark; 6 toolbar hairline; 7 rules, image frames
// and toolbar separators; 8 code-block background; 9 hovered button; 10 unused by the editor.
#include <array>
#include <cstddef>

#include "bkl_sys/text/geometry.hpp"

namespace bkl_platform_mac::ntv {

struct NtvTheme {
  std::array<bkl_sys::Rgba, 11> colors{};

  const bkl_sys::Rgba& operator[](size_t i) const { return colors.at(i); }
  bool operator==(const NtvTheme&) const = default;
};

}  // namespace bkl_platform_mac::ntv

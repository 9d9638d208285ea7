#pragma once
// Test support for the editor's rendering: a theme whose colours are all different, and readers
// of single attributes.
#include <string>

#include "bkl_platform_mac/ntv/theme.hpp"
#include "bkl_sys/text/attributed_string.hpp"

namespace bkl_platform_mac::ntv::test {

// Colour i is (20 i, 100 + i, 200 - i, 255 - i): every slot differs from the others.
inline NtvTheme distinct_theme() {
  NtvTheme t;
  for (int i = 0; i < 11; ++i) {
    t.colors[static_cast<size_t>(i)] = bkl_sys::Rgba{static_cast<uint8_t>(20 * i), static_cast<uint8_t>(100 + i),
                                                     static_cast<uint8_t>(200 - i), static_cast<uint8_t>(255 - i)};
  }
  return t;
}

inline const NtvTheme THEME = distinct_theme();

}  // namespace bkl_platform_mac::ntv::test

#pragma once
// What both modes of the editor demo share: the paper colours and one-fact-a-line reporting.
#include <fmt/core.h>

#include <cstdio>
#include <string>

#include "bkl_core/utf8.hpp"
#include "bkl_platform_mac/ntv/theme.hpp"

namespace bkl_ntv_demo {

inline bkl_platform_mac::ntv::NtvTheme demo_theme() {
  bkl_platform_mac::ntv::NtvTheme t;
  t.colors = {{
      {0x2B, 0x27, 0x23, 255},  // text
      {0x8A, 0x80, 0x70, 255},  // muted
      {0xA0, 0x98, 0x88, 255},  // placeholder
      {0xC0, 0x39, 0x2B, 255},  // accent
      {0xF0, 0xD8, 0xA8, 255},  // inline-code background
      {0xFF, 0xFF, 0xFF, 255},  // check mark
      {0xD8, 0xC8, 0x90, 255},  // hairline
      {0x50, 0x50, 0x50, 255},  // rule
      {0xEE, 0xE6, 0xC8, 255},  // code block
      {0xE8, 0xD8, 0x98, 255},  // hovered button
      {0x30, 0x70, 0xF0, 255},  // selection source
  }};
  return t;
}

inline void say(const std::string& line) {
  fmt::print("{}\n", line);
  std::fflush(stdout);
}

inline std::string escaped(const std::string& s) { return bkl_core::utf8::replace_all(s, "\n", "\\n"); }

// Runs the demo on the first note of a vault folder (see vault_demo.cpp); the exit status.
int run_vault_demo(const std::string& vault);

}  // namespace bkl_ntv_demo

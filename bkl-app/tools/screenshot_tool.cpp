// Writes a PNG of the X display (or of one window found by its title). Used by scripts/run.sh
// to show what the program put on a private virtual display.
// Usage: brisklet-screenshot <png> [window title]
#include <fmt/core.h>

#include <string>

#include "bkl_app/testhook/screenshot.hpp"

int main(int argc, char** argv) {
  if (argc < 2) {
    fmt::print(stderr, "usage: brisklet-screenshot <png> [window title]\n");
    return 2;
  }
  auto st = bkl_app::screenshot::shoot(argc > 2 ? argv[2] : "", argv[1]);
  if (!st) {
    fmt::print(stderr, "brisklet-screenshot: {}\n", st.error().text);
    return 1;
  }
  return 0;
}

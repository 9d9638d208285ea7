// Writes a PNG of the X display (or of one window found by its title). Used by scripts/run.sh
// to show what the program put on a private virtual display.
#include <fmt/core.h>

#include <string>

#include "bkl_app/testhook/screenshot.hpp"
#include "bkl_core/cli.hpp"

namespace {

constexpr bkl_core::cli::Usage USAGE{
    "brisklet-screenshot", "brisklet-screenshot PNG [WINDOW-TITLE]",
    "Writes a PNG of the X display named by DISPLAY, or of the window with the title given, to the\n"
    "file PNG.\n"
    "\n"
    "  -h, --help  print this help and exit\n",
    1, 2};

}  // namespace

int main(int argc, char** argv) {
  auto operands = bkl_core::cli::parse(argc, argv, USAGE);
  if (!operands) return operands.error();
  const std::string& png = (*operands)[0];
  auto st = bkl_app::screenshot::shoot(operands->size() > 1 ? (*operands)[1] : "", png);
  if (!st) {
    fmt::print(stderr, "brisklet-screenshot: {}\n", st.error().text);
    return 1;
  }
  return 0;
}

/*
 * Supplies the real monotonic clock as an injectable GuiClock.
 */
#include "bkl_gui/time.hpp"

namespace bkl_gui {

GuiClock steady_clock() {
  return [] { return std::chrono::steady_clock::now(); };
}

}  // namespace bkl_gui

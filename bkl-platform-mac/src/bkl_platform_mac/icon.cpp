/*
 * Gives the built-in PNG bytes as a span and, on the main thread only, sets them as the app icon.
 */
#include "bkl_platform_mac/icon.hpp"

#include "bkl_platform_mac_icon_data.hpp"

namespace bkl_platform_mac::icon {

std::span<const std::uint8_t> app_icon_png() { return {APP_ICON_BYTES, sizeof APP_ICON_BYTES}; }

void set_app_icon(Sys& sys) {
  if (!sys.is_main_thread()) return;
  sys.set_app_icon_png(app_icon_png());
}

}  // namespace bkl_platform_mac::icon

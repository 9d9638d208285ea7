/*
 * Makes the visible windows with matching titles clear and shadowless, with content corners
 * rounded to 12 points.
 */
#include "bkl_platform_mac/transparency.hpp"

#include <algorithm>

namespace bkl_platform_mac::transparency {

void apply_window_transparency(Sys& sys, std::span<const std::string_view> prefixes) {
  if (!sys.is_main_thread() || prefixes.empty()) return;
  for (WinId w : sys.app_windows()) {
    if (!sys.is_visible(w)) continue;
    std::string title = sys.title(w);
    bool matched = std::any_of(prefixes.begin(), prefixes.end(),
                               [&](std::string_view p) { return std::string_view(title).starts_with(p); });
    if (!matched) continue;
    if (sys.is_opaque(w)) sys.make_clear(w);
    if (sys.has_shadow(w)) sys.set_has_shadow(w, false);
    auto layer = sys.content_layer(w);
    if (!layer) continue;
    // Only a layer that has both the radius and masking is left unchanged; otherwise both are set
    // together.
    if (layer->corner_radius == CORNER_RADIUS && layer->masks_to_bounds) continue;
    sys.set_content_layer(w, {CORNER_RADIUS, true});
  }
}

}  // namespace bkl_platform_mac::transparency

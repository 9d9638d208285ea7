#pragma once
// The editor's own look on top of the view drawing: task boxes, rules, images and the
// missing-image placeholder drawn in the theme's colours, the toolbar's icons, the selection tint.
#include "bkl_platform_mac/ntv/kit/draw.hpp"
#include "bkl_platform_mac/ntv/theme.hpp"

namespace bkl_platform_mac::ntv::kit {

// The selection: colour 10 of the theme at about a third of its opacity.
bkl_sys::Rgba selection_color(const NtvTheme& theme);
DrawOptions editor_draw_options(const NtvTheme& theme, const bkl_sys::FontProvider& fonts = {});

}  // namespace bkl_platform_mac::ntv::kit

#pragma once
// What the session needs from the formatting toolbar: building the band and keeping its rows in
// step with the editor's width.
#include "bkl_platform_mac/ntv/theme.hpp"
#include "bkl_sys/view/view.hpp"

namespace bkl_platform_mac::ntv::session::toolbar_port {

// The toolbar band added to the content view, or null when it could not be built.
bkl_sys::ViewPtr build(bkl_sys::View& content_view, const NtvTheme& theme);
// Places the band at the frame and its buttons in one or two rows; `rows` tracks the current
// arrangement.
void place(bkl_sys::View& toolbar, bkl_sys::Rect frame, bool two_rows, bool& rows);

}  // namespace bkl_platform_mac::ntv::session::toolbar_port

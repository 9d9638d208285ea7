#include "bkl_platform_mac/ntv/session/toolbar_port.hpp"

#include "bkl_platform_mac/ntv/toolbar.hpp"

namespace bkl_platform_mac::ntv::session::toolbar_port {

bkl_sys::ViewPtr build(bkl_sys::View& content_view, const NtvTheme& theme) {
  return toolbar::build_toolbar(content_view, theme);
}

void place(bkl_sys::View& tb, bkl_sys::Rect frame, bool /*two_rows*/, bool& rows) {
  // The toolbar decides its rows by the same width rule as the band height.
  toolbar::apply_geometry(tb, bkl_sys::Point{frame.x, frame.y}, frame.width, rows);
}

}  // namespace bkl_platform_mac::ntv::session::toolbar_port

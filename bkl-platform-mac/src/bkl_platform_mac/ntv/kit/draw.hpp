#pragma once
// Draws the text system's views with the toolkit's painter: layer backgrounds, labels, buttons,
// scroll views clipped to their frame with an overlay scroller, and text views (glyph runs in
// their fonts and colours, backgrounds, strikethrough, underlines, attachments, the selection, the
// input method's composition and the caret). Glyphs go where the text layout put them, so what is
// drawn and what is hit-tested never drift apart.
//
// Painter coordinates are the window's points with the origin at the top left.
#include <functional>

#include "bkl_gui/painter.hpp"
#include "bkl_sys/text/text_layout.hpp"
#include "bkl_sys/text/text_view.hpp"
#include "bkl_sys/view/view.hpp"
#include "bkl_sys/view/window.hpp"

namespace bkl_platform_mac::ntv::kit {

struct DrawHooks {
  // Draws an attachment in its rectangle; false leaves it to the default (its image, if any).
  std::function<bool(const bkl_gui::Painter&, const bkl_sys::TextView&, const bkl_sys::AttachmentBox&, const bkl_gui::Rect&)>
      attachment{};
  // Draws a button's icon in the button's rectangle with its tint.
  std::function<void(const bkl_gui::Painter&, const bkl_sys::View&, const bkl_gui::Rect&, bkl_gui::Color32)> icon{};
};

struct DrawOptions {
  // The metrics the text was laid out with: the toolkit sizes fonts by their line box (ascender
  // to descender), the text system by the em, so each run's size is converted with them.
  bkl_sys::FontProvider fonts{};
  bkl_sys::Rgba selection{90, 140, 230, 90};
  DrawHooks hooks{};
};

bkl_gui::Color32 color32(bkl_sys::Rgba c);
// The toolkit font that draws a text-system font at the same em (italic is a shear of the same
// face); without metrics the sizes are taken as they are.
bkl_gui::FontId font_id(const bkl_sys::FontSpec& f, const bkl_sys::FontProvider& fonts = {});
// A view's bounds in window coordinates with the origin at the top left.
bkl_gui::Rect window_rect(const bkl_sys::View& v, double content_height);

void draw_window(const bkl_gui::Painter& p, bkl_sys::Window& w, const DrawOptions& o = {});
void draw_view(const bkl_gui::Painter& p, bkl_sys::View& v, double content_height, const DrawOptions& o = {});
// The text of a text view only, its container's top-left at `origin`.
void draw_text_view(const bkl_gui::Painter& p, bkl_sys::TextView& tv, bkl_gui::Pos2 origin, const DrawOptions& o = {});

}  // namespace bkl_platform_mac::ntv::kit

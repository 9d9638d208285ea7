/*
 * Builds the editor's DrawOptions: the selection colour from the theme and hooks that draw the
 * editor's attachments and toolbar icons. The attachment hook goes by the attachment's class and
 * the custom attributes at its character. An image without pixels becomes a captioned placeholder,
 * and a rule becomes a filled bar at least 1 pixel high. A character marked "ck-0" or "ck-1"
 * becomes an empty or a checked task box; anything else falls back to the default drawing in
 * draw.cpp.
 */
#include "bkl_platform_mac/ntv/kit/editor_draw.hpp"

#include <algorithm>
#include <cmath>

#include "bkl_platform_mac/ntv/attr/attachments.hpp"
#include "bkl_platform_mac/ntv/model/tokens.hpp"
#include "bkl_platform_mac/ntv/toolbar_icons.hpp"

namespace bkl_platform_mac::ntv::kit {

using bkl_gui::Color32;
using bkl_gui::CornerRadius;
using bkl_gui::Painter;
using bkl_gui::Pos2;
using bkl_gui::Stroke;
using GRect = bkl_gui::Rect;
namespace tokens = model::tokens;

namespace {

// Forces full alpha, so box and check colours do not blend with what lies under them.
Color32 opaque(bkl_sys::Rgba c) { return color32(bkl_sys::Rgba{c.r, c.g, c.b, 255}); }

// Task boxes in points, the origin at the attachment's bottom left (23 x 20.5 points).
void draw_task_box(const Painter& p, const GRect& r, bool checked, const NtvTheme& theme) {
  // Converts bottom-up points to the painter's top-down y: at(0.75, 3.5) lies 0.75 right of
  // r.min.x and 3.5 above r.max.y.
  auto at = [&](float x, float y) { return Pos2{r.min.x + x, r.max.y - y}; };
  if (!checked) {
    // An unchecked box is a 13.5-point outlined square whose bottom edge sits 3.5 up. A checked
    // box is a 15-point filled square 2.75 up, with the check drawn as a three-point polyline.
    GRect box = GRect::from_min_max(at(0.75f, 3.5f + 13.5f), at(0.75f + 13.5f, 3.5f));
    p.rect_stroke(box, CornerRadius::same(3.75f), Stroke{1.5f, opaque(theme[1])}, bkl_gui::StrokeKind::Middle);
    return;
  }
  GRect box = GRect::from_min_max(at(0, 2.75f + 15), at(15, 2.75f));
  p.rect_filled(box, CornerRadius::same(4), opaque(theme[3]));
  p.line({at(10.835f, 12.75f), at(6.25f, 8.24f), at(4.165f, 10.25f)}, Stroke{1.04f, opaque(theme[5])});
}

void draw_placeholder(const Painter& p, const GRect& r, const std::string& caption, const NtvTheme& theme) {
  // The frame is a fixed 146 x 36 box, 2 points in from the attachment's top-left whatever the
  // attachment's size, and the caption is clipped to it.
  GRect frame = GRect::from_min_size({r.min.x + 2, r.min.y + 2}, {146, 36});
  p.rect_stroke(frame, {}, Stroke{1.5f, color32(theme[7])}, bkl_gui::StrokeKind::Middle);
  // The caption's baseline 13.5 points above the bottom, in the 11-point system font.
  const bkl_gui::FontId font = bkl_gui::FontId::proportional(11);
  const float ascent = p.fonts && p.fonts->metrics ? p.fonts->metrics(font).ascent : 11;
  // The text is placed by its top, so subtracting the ascent puts the baseline 13.5 above the
  // bottom; without metrics the ascent is taken as 11.
  p.with_clip_rect(frame).text(Pos2{r.min.x + 10, r.max.y - 13.5f - ascent}, bkl_gui::Align2::left_top(), caption, font,
                               color32(theme[1]));
}

void draw_icon(const Painter& p, const bkl_sys::View& button, const GRect& r, Color32 tint) {
  const toolbar::Icon* icon = toolbar::icon_named(button.button.icon_id);
  if (!icon) return;
  const float box = float(toolbar::ICON_BOX);
  // The icon box is centred in the button and rounded to whole points.
  const Pos2 o{std::round(r.min.x + (r.width() - box) / 2), std::round(r.min.y + (r.height() - box) / 2)};
  for (const toolbar::IconStroke& s : icon->strokes) {
    std::vector<Pos2> pts;
    for (const bkl_sys::Point& q : s.points) pts.push_back(Pos2{o.x + float(q.x), o.y + float(q.y)});
    p.line(std::move(pts), Stroke{float(s.width), tint});
  }
  for (const toolbar::IconDot& d : icon->dots) p.circle_filled(Pos2{o.x + float(d.center.x), o.y + float(d.center.y)}, float(d.radius), tint);
  if (icon->letters) {
    const auto& l = *icon->letters;
    bkl_gui::FontId font = l.bold ? bkl_gui::FontId{float(l.size), bkl_gui::FontFamily::named("bkl-bold")}
                                  : bkl_gui::FontId::proportional(float(l.size));
    // Letters are centred on the button rectangle, not on the icon box.
    p.text(Pos2{r.center().x, r.center().y}, bkl_gui::Align2::center_center(), l.text, font, tint);
  }
}

}  // namespace

bkl_sys::Rgba selection_color(const NtvTheme& theme) {
  bkl_sys::Rgba c = theme[10];
  // Takes 35 percent of the theme colour's alpha in integer arithmetic: alpha 255 gives 8925 / 100
  // = 89.
  c.a = static_cast<uint8_t>(c.a * 35 / 100);
  return c;
}

DrawOptions editor_draw_options(const NtvTheme& theme, const bkl_sys::FontProvider& fonts) {
  DrawOptions o;
  o.fonts = fonts;
  o.selection = selection_color(theme);
  o.hooks.icon = draw_icon;
  // theme is captured by value, so the hook keeps its colours after this function returns.
  o.hooks.attachment = [theme](const Painter& p, const bkl_sys::TextView& tv, const bkl_sys::AttachmentBox& box,
                               const GRect& r) {
    const bkl_sys::TextAttachment* a = box.attachment.get();
    if (!a) return false;
    const auto& text = tv.storage().attributed();
    if (a->class_name == attr::IMAGE_ATTACHMENT_CLASS) {
      // An image attachment that has pixels goes to the default drawing. Only one without pixels
      // gets the placeholder, captioned from the path in the image attribute at its character, or
      // from an empty path when there is none.
      if (a->image) return false;
      std::string path;
      if (box.char_index < text.length()) {
        if (auto v = text.attributes_at(box.char_index).get_string(tokens::ATTR_IMG)) path = tokens::img_from_attr(*v).second;
      }
      draw_placeholder(p, r, attr::placeholder_caption(path), theme);
      return true;
    }
    if (a->class_name == attr::RULE_ATTACHMENT_CLASS) {
      const float y = std::round(r.min.y);  // on whole pixels, or the line blurs over two rows
      p.rect_filled(GRect::from_min_max({r.min.x, y}, {r.max.x, y + std::max(1.0f, std::round(r.height()))}), {},
                    color32(theme[7]));
      return true;
    }
    // Attachments of any other class are recognised as task boxes by the marker token at their
    // character.
    if (box.char_index < text.length()) {
      auto mk = text.attributes_at(box.char_index).get_string(tokens::ATTR_MARKER);
      if (mk == "ck-0" || mk == "ck-1") {
        draw_task_box(p, r, mk == "ck-1", theme);
        return true;
      }
    }
    return false;
  };
  return o;
}

}  // namespace bkl_platform_mac::ntv::kit

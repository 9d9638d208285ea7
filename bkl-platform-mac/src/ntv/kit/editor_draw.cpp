/*
 * Builds the DrawOptions the note editor paints with: a selection colour from the theme plus hooks
 * for toolbar icons, images and text attachments. The attachment hook returns true when it painted
 * the attachment itself. It paints a placeholder frame for an image attachment with no loaded
 * image, a horizontal rule, and a task box for markers "ck-0" and "ck-1". Otherwise it returns
 * false and leaves the attachment to the default drawing. Images are painted as a grid of averaged
 * colour cells rather than as scaled pixels.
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

// Task-box colours drop the theme's alpha and are drawn fully opaque.
Color32 opaque(bkl_sys::Rgba c) { return color32(bkl_sys::Rgba{c.r, c.g, c.b, 255}); }

// Task boxes in points, the origin at the attachment's bottom left (23 x 20.5 points).
void draw_task_box(const Painter& p, const GRect& r, bool checked, const NtvTheme& theme) {
  // Flips to bottom-up coordinates: at(0, 17) is r's left edge, 17 points above its bottom.
  auto at = [&](float x, float y) { return Pos2{r.min.x + x, r.max.y - y}; };
  if (!checked) {
    // Unchecked: a stroked 13.5-point rounded square, 0.75 in from the left and 3.5 above the
    // bottom.
    GRect box = GRect::from_min_max(at(0.75f, 3.5f + 13.5f), at(0.75f + 13.5f, 3.5f));
    p.rect_stroke(box, CornerRadius::same(3.75f), Stroke{1.5f, opaque(theme[1])}, bkl_gui::StrokeKind::Middle);
    return;
  }
  // Checked: a filled 15-point square with a three-point tick polyline over it.
  GRect box = GRect::from_min_max(at(0, 2.75f + 15), at(15, 2.75f));
  p.rect_filled(box, CornerRadius::same(4), opaque(theme[3]));
  p.line({at(10.835f, 12.75f), at(6.25f, 8.24f), at(4.165f, 10.25f)}, Stroke{1.04f, opaque(theme[5])});
}

void draw_placeholder(const Painter& p, const GRect& r, const std::string& caption, const NtvTheme& theme) {
  // The frame has a fixed 146 by 36 size, inset 2 points from r's top left whatever r's size.
  GRect frame = GRect::from_min_size({r.min.x + 2, r.min.y + 2}, {146, 36});
  p.rect_stroke(frame, {}, Stroke{1.5f, color32(theme[7])}, bkl_gui::StrokeKind::Middle);
  // The caption's baseline 13.5 points above the bottom, in the 11-point system font.
  const bkl_gui::FontId font = bkl_gui::FontId::proportional(11);
  // Without font metrics the ascent is taken as the font size; the top-aligned text is lifted by
  // the ascent so its baseline lands 13.5 points above the bottom.
  const float ascent = p.fonts && p.fonts->metrics ? p.fonts->metrics(font).ascent : 11;
  // Clipping to the frame keeps a long caption inside the placeholder.
  p.with_clip_rect(frame).text(Pos2{r.min.x + 10, r.max.y - 13.5f - ascent}, bkl_gui::Align2::left_top(), caption, font,
                               color32(theme[1]));
}

void draw_icon(const Painter& p, const bkl_sys::View& button, const GRect& r, Color32 tint) {
  const toolbar::Icon* icon = toolbar::icon_named(button.button.icon_id);
  // An unknown icon id draws nothing.
  if (!icon) return;
  const float box = float(toolbar::ICON_BOX);
  // The icon's box is centred in r and rounded to whole points, with stroke and dot coordinates
  // offset from its top left.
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
    p.text(Pos2{r.center().x, r.center().y}, bkl_gui::Align2::center_center(), l.text, font, tint);
  }
}

}  // namespace

bkl_sys::Rgba selection_color(const NtvTheme& theme) {
  bkl_sys::Rgba c = theme[10];
  // Integer scaling to 35 percent: an alpha of 255 becomes 89.
  c.a = static_cast<uint8_t>(c.a * 35 / 100);
  return c;
}

void draw_image_cells(const Painter& p, const bkl_sys::ImageRep& img, const GRect& r, int max_cells) {
  // Non-positive sizes or a buffer shorter than width times height times 4 bytes draw nothing.
  if (img.pixel_width <= 0 || img.pixel_height <= 0 || img.rgba.size() < size_t(img.pixel_width) * img.pixel_height * 4) return;
  const int longer = std::max(img.pixel_width, img.pixel_height);
  // The cell side is the ceiling of the longer side over max_cells. For a 1000 by 600 image with
  // max_cells 40, cells are 25 pixels square, giving 40 columns and 24 rows.
  const int cell_px = std::max(1, (longer + max_cells - 1) / max_cells);
  const int cols = (img.pixel_width + cell_px - 1) / cell_px, rows = (img.pixel_height + cell_px - 1) / cell_px;
  // Cell size in points, so the grid fills r whatever the image's aspect.
  const float cw = r.width() / float(cols), ch = r.height() / float(rows);
  for (int cy = 0; cy < rows; ++cy) {
    for (int cx = 0; cx < cols; ++cx) {
      uint32_t sum[4] = {0, 0, 0, 0}, n = 0;
      for (int y = cy * cell_px; y < std::min((cy + 1) * cell_px, img.pixel_height); ++y) {
        for (int x = cx * cell_px; x < std::min((cx + 1) * cell_px, img.pixel_width); ++x) {
          const uint8_t* px = &img.rgba[(size_t(y) * img.pixel_width + x) * 4];
          // Averaged premultiplied, so transparent pixels do not darken their neighbours.
          const uint32_t a = px[3];
          // Straight-alpha channels are premultiplied here before summing.
          for (int k = 0; k < 3; ++k) sum[k] += img.premultiplied ? px[k] : px[k] * a / 255;
          sum[3] += a;
          ++n;
        }
      }
      // Edge cells hold fewer pixels; n counts only those read, so their average is not diluted.
      if (n == 0) continue;
      Color32 c = Color32::from_rgba_premultiplied(uint8_t(sum[0] / n), uint8_t(sum[1] / n), uint8_t(sum[2] / n), uint8_t(sum[3] / n));
      // Each cell is drawn half a point wider and taller so neighbours overlap instead of leaving
      // seams at fractional edges.
      GRect cell = GRect::from_min_size({r.min.x + cx * cw, r.min.y + cy * ch}, {cw + 0.5f, ch + 0.5f});
      p.rect_filled(cell, {}, c);
    }
  }
}

DrawOptions editor_draw_options(const NtvTheme& theme, const bkl_sys::FontProvider& fonts) {
  DrawOptions o;
  o.fonts = fonts;
  o.selection = selection_color(theme);
  o.hooks.icon = draw_icon;
  // Uses draw_image_cells with its declared default cell limit.
  o.hooks.image = [](const Painter& p, const bkl_sys::ImageRep& img, const GRect& r) { draw_image_cells(p, img, r); };
  // The theme is captured by value, so the hook does not depend on the caller's theme living on.
  o.hooks.attachment = [theme](const Painter& p, const bkl_sys::TextView& tv, const bkl_sys::AttachmentBox& box,
                               const GRect& r) {
    const bkl_sys::TextAttachment* a = box.attachment.get();
    if (!a) return false;
    const auto& text = tv.storage().attributed();
    if (a->class_name == attr::IMAGE_ATTACHMENT_CLASS) {
      // An image that has loaded goes to the default drawing; only a missing one gets the
      // placeholder.
      if (a->image) return false;
      std::string path;
      // The index is bounds-checked before reading attributes; with no image attribute the caption
      // is built from an empty path.
      if (box.char_index < text.length()) {
        if (auto v = text.attributes_at(box.char_index).get_string(tokens::ATTR_IMG)) path = tokens::img_from_attr(*v).second;
      }
      draw_placeholder(p, r, attr::placeholder_caption(path), theme);
      return true;
    }
    if (a->class_name == attr::RULE_ATTACHMENT_CLASS) {
      const float y = std::round(r.min.y);  // on whole pixels, or the line blurs over two rows
      // The rule is rounded to whole units and is at least one unit tall.
      p.rect_filled(GRect::from_min_max({r.min.x, y}, {r.max.x, y + std::max(1.0f, std::round(r.height()))}), {},
                    color32(theme[7]));
      return true;
    }
    if (box.char_index < text.length()) {
      auto mk = text.attributes_at(box.char_index).get_string(tokens::ATTR_MARKER);
      // An absent marker compares unequal to both strings and falls through.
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

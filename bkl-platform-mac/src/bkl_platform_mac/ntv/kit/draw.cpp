/*
 * Paints a window's view tree with the toolkit painter, walking the views depth first; text views
 * are drawn from the text layout's per-line drawing data and are not laid out again. draw_window
 * starts at the content view with the window's content height, which window_rect uses to flip each
 * frame to a top-left origin. draw_view fills a layer background, draws the view's own kind, then
 * its subviews; scroll views clip their children and add an overlay scroller. draw_text_view finds
 * the visible lines by halving. It paints backgrounds and the selection, then glyph runs, strike
 * and underlines, attachments, the marked-text lines and the caret, in that order. DrawOptions
 * carries the fonts, the selection colour and the hooks for attachments and button icons.
 */
#include "bkl_platform_mac/ntv/kit/draw.hpp"

#include <algorithm>
#include <cmath>
#include <memory>

#include "bkl_platform_mac/ntv/attr/fonts.hpp"

namespace bkl_platform_mac::ntv::kit {

using bkl_gui::Color32;
using bkl_gui::CornerRadius;
using bkl_gui::Painter;
using bkl_gui::Pos2;
using bkl_gui::Stroke;
using bkl_gui::Vec2;
using bkl_sys::View;
using bkl_sys::ViewKind;
using GRect = bkl_gui::Rect;

namespace {

constexpr float SCROLLER_WIDTH = 4;

// These characters leave no ink: space, line feed, tab, carriage return, the object-replacement
// character attachments sit on, and no-break space. Their glyphs keep their width but are marked
// invisible.
bool has_ink(char32_t c) { return c != U' ' && c != U'\n' && c != U'\t' && c != U'\r' && c != U'\uFFFC' && c != U'\u00A0'; }

// One glyph run as a one-row galley whose glyphs sit at the layout's x positions, its row placed
// so that the font's ascent ends on the run's baseline.
void draw_run(const Painter& p, const bkl_sys::GlyphRun& run, Pos2 origin, double run_end, const bkl_sys::FontProvider& fonts) {
  if (run.glyphs.empty()) return;
  bkl_gui::FontId id = font_id(run.font, fonts);
  // Without toolkit metrics, a fallback built from the run's font size alone is used.
  bkl_gui::FontMetrics m = p.fonts && p.fonts->metrics ? p.fonts->metrics(id) : bkl_gui::FontMetrics{float(run.font.size), 0, float(run.font.size)};
  auto g = std::make_shared<bkl_gui::Galley>();
  g->job.font = id;
  g->job.color = color32(run.color);
  if (run.font.oblique) g->job.shear = float(attr::OBLIQUE_SHEAR);
  g->metrics = m;
  bkl_gui::Row row;
  // Places the row so that the ascent ends on the baseline: for example, baseline 30 and ascent 11
  // give top 19.
  const float top = float(run.baseline) - m.ascent;
  const float left = float(run.x.front());
  for (size_t i = 0; i < run.glyphs.size(); ++i) {
    const char32_t c = run.glyphs[i];
    // Each glyph is as wide as the gap to the next glyph's x, and the last one runs to run_end.
    // For example, x = 10, 17, 24 with run_end 30 gives widths 7, 7, 6 at galley x 0, 7, 14.
    const double next = i + 1 < run.x.size() && i + 1 < run.glyphs.size() ? run.x[i + 1] : run_end;
    bkl_gui::Glyph gl;
    gl.ch = c;
    gl.index = i;
    gl.x = float(run.x[i]) - left;
    gl.width = float(std::max(next - run.x[i], 0.0));
    gl.visible = has_ink(c);
    // The toolkit's fonts learn which characters are drawn (the atlas adds missing ones).
    if (gl.visible && c >= 0x80 && p.fonts && p.fonts->advance) p.fonts->advance(id, c);
    row.glyphs.push_back(gl);
  }
  const float width = float(run_end) - left;
  // The galley starts at the row's top-left, so that its bounds are where its ink is.
  row.rect = GRect::from_min_size({0, 0}, {width, m.ascent + m.descent});
  row.char_end = run.glyphs.size();
  g->rows.push_back(std::move(row));
  g->size = {width, m.ascent + m.descent};
  g->char_count = run.glyphs.size();
  p.galley(Pos2{origin.x + left, origin.y + top}, std::move(g), color32(run.color));
}

// Thin lines are filled rectangles on whole pixels: they never blur across two rows.
GRect hline(float x0, float x1, float y, float thickness) {
  // Thickness rounds to whole pixels with a minimum of 1, and the top is rounded as well. For
  // example, y 20.3 and thickness 1.4 give t = 1 and top = round(19.8) = 20, so the rect spans 20
  // to 21.
  const float t = std::max(1.0f, std::round(thickness));
  const float top = std::round(y - t / 2);
  return GRect::from_min_max({x0, top}, {x1, top + t});
}

GRect offset(const bkl_sys::Rect& r, Pos2 origin) {
  return GRect::from_min_size({origin.x + float(r.x), origin.y + float(r.y)}, {float(r.width), float(r.height)});
}

// The image's pixels are shared with the shape, not copied: the attachment keeps them.
void draw_image(const Painter& p, const std::shared_ptr<const bkl_sys::ImageRep>& img, const GRect& r) {
  // An image with no pixels, or whose buffer is shorter than width x height x 4 bytes, is skipped,
  // so the painter is never handed too few bytes.
  if (img->pixel_width <= 0 || img->pixel_height <= 0 ||
      img->rgba.size() < size_t(img->pixel_width) * size_t(img->pixel_height) * 4) {
    return;
  }
  p.image(r, img, img->rgba.data(), img->pixel_width, img->pixel_height, img->premultiplied);
}

void draw_scroller(const Painter& p, const View& scroll, const GRect& frame) {
  const View* doc = scroll.scroll.document.get();
  if (!doc || !scroll.scroll.has_vertical_scroller) return;
  const double content = doc->frame.height, visible = scroll.frame.height;
  // No scroller is drawn when the content fits within half a point, or when the view has no
  // height.
  if (content <= visible + 0.5 || visible <= 0) return;
  const float track = frame.height() - 4;
  // The thumb is the visible share of the track, at least 16 points long, and its position is the
  // offset's share of the scrollable range. For example, track 196, visible 200 and content 800
  // give len 49; at offset 300 of 600, pos = 147 x 0.5 = 73.5.
  const float len = std::max(float(track * visible / content), 16.0f);
  const float pos = float((track - len) * scroll.scroll.content_offset.y / std::max(content - visible, 1.0));
  GRect bar = GRect::from_min_size({frame.max.x - SCROLLER_WIDTH - 2, frame.min.y + 2 + pos}, {SCROLLER_WIDTH, len});
  p.rect_filled(bar, CornerRadius::same(SCROLLER_WIDTH / 2), Color32::from_rgba_unmultiplied(0, 0, 0, 70));
}

}  // namespace

Color32 color32(bkl_sys::Rgba c) { return Color32::from_rgba_unmultiplied(c.r, c.g, c.b, c.a); }

// The toolkit size is the font's line box (ascent + descent) when metrics give one, otherwise the
// em size. For example, ascent 13.2 and descent 3.5 give 16.7. Monospace is checked before weight;
// any weight_index above 0 uses the "bkl-bold" family, and oblique is not part of the id.
bkl_gui::FontId font_id(const bkl_sys::FontSpec& f, const bkl_sys::FontProvider& fonts) {
  float size = float(f.size);
  if (fonts.line_metrics) {
    const bkl_sys::LineMetrics m = fonts.line_metrics(f);
    if (m.ascent + m.descent > 0) size = float(m.ascent + m.descent);
  }
  // Tenths of a point: near-equal sizes share one set of rasterised glyphs.
  size = std::round(size * 10) / 10;
  if (f.monospace) return bkl_gui::FontId::monospace(size);
  if (f.weight_index > 0) return bkl_gui::FontId{size, bkl_gui::FontFamily::named("bkl-bold")};
  return bkl_gui::FontId::proportional(size);
}

// Both corners are converted and sorted by min and max, so the rect is ordered whichever way the
// view is flipped. y is mirrored against content_height: with height 500, a window y range of 100
// to 150 becomes 350 to 400.
GRect window_rect(const View& v, double content_height) {
  const bkl_sys::Point a = bkl_sys::convert_to_window(v, {0, 0});
  const bkl_sys::Point b = bkl_sys::convert_to_window(v, {v.frame.width, v.frame.height});
  const double x0 = std::min(a.x, b.x), x1 = std::max(a.x, b.x);
  const double y0 = std::min(a.y, b.y), y1 = std::max(a.y, b.y);
  return GRect::from_min_max({float(x0), float(content_height - y1)}, {float(x1), float(content_height - y0)});
}

void draw_text_view(const Painter& p, bkl_sys::TextView& tv, Pos2 view_origin, const DrawOptions& o) {
  const bkl_sys::TextLayout& layout = tv.layout();
  const bkl_sys::Size inset = tv.text_container_inset();
  const Pos2 origin{view_origin.x + float(inset.width), view_origin.y + float(inset.height)};
  const GRect clip = p.clip_rect();
  // Only the lines inside the clip are drawn: a long note costs what the sticker shows. The first
  // is the first line reaching the clip's top, found by halving.
  const double top = clip.min.y - origin.y;
  const double bottom = clip.max.y - origin.y;
  size_t first = 0;
  // The halving assumes line rects run top to bottom. It ends with first at the first line whose
  // bottom reaches top, or at line_count when no line does.
  for (size_t n = layout.line_count(); n > 0;) {
    const size_t half = n / 2;
    if (layout.line(first + half).rect.max_y() < top) {
      first += half + 1;
      n -= half + 1;
    } else {
      n = half;
    }
  }

  // Drawing data is made for the lines shown only.
  std::vector<bkl_sys::LineDrawing> shown;
  // Stops at the first line that starts below the clip's bottom.
  for (size_t li = first; li < layout.line_count() && !(bottom < layout.line(li).rect.y); ++li) {
    shown.push_back(layout.drawing(li));
  }

  // Every background and the selection are painted before any glyph, so text sits on top of them.
  for (const auto& d : shown) {
    for (const auto& bg : d.backgrounds) p.rect_filled(offset(bg.rect, origin), {}, color32(bg.color));
  }
  const bkl_sys::Range sel = tv.selected_range();
  if (sel.length > 0) {
    // Selection and caret rects are placed from view_origin without the container inset, while
    // layout rects use origin.
    for (const bkl_sys::Rect& r : tv.selection_rects()) p.rect_filled(offset(r, view_origin), {}, color32(o.selection));
  }
  for (const auto& d : shown) {
    for (const auto& run : d.runs) {
      // The last glyph's width is not needed to place it; the row ends at the line's used width.
      if (!run.x.empty()) draw_run(p, run, origin, std::max(d.fragment.used_right, run.x.back()), o.fonts);
    }
    for (const auto* lines_of : {&d.strikes, &d.underlines}) {
      for (const auto& dl : *lines_of) {
        p.rect_filled(hline(origin.x + float(dl.x0), origin.x + float(dl.x1), origin.y + float(dl.y), float(dl.thickness)), {},
                      color32(dl.color));
      }
    }
    for (const auto& a : d.attachments) {
      const GRect r = offset(a.rect, origin);
      // A hook returning true replaces the default drawing; otherwise the attachment's image is
      // drawn, if it has one.
      if (o.hooks.attachment && o.hooks.attachment(p, tv, a, r)) continue;
      if (a.attachment && a.attachment->image) draw_image(p, a.attachment->image, r);
    }
  }
  // The composition of an input method: a thin line under it, a thick one under its selected part.
  if (tv.has_marked_text()) {
    const bkl_sys::Range marked = tv.marked_range();
    const Color32 ink = color32(tv.insertion_point_color());
    for (const bkl_sys::Rect& r : layout.selection_rects(marked)) {
      // The line sits 1.5 points above the bottom of each rect of the marked range.
      p.rect_filled(hline(origin.x + float(r.x), origin.x + float(r.max_x()), origin.y + float(r.max_y()) - 1.5f, 1), {}, ink);
    }
    if (sel.length > 0) {
      for (const bkl_sys::Rect& r : layout.selection_rects(sel)) {
        p.rect_filled(hline(origin.x + float(r.x), origin.x + float(r.max_x()), origin.y + float(r.max_y()) - 1.5f, 2), {}, ink);
      }
    }
  }
  const View& v = *tv.view();
  // The caret shows only in the key window's first responder, only while the view is editable and
  // nothing is selected.
  const bool focused = v.window && v.window->key && v.window->first_responder == &v;
  if (focused && tv.is_editable() && sel.length == 0) {
    const GRect c = offset(tv.caret_rect(), view_origin);
    // The caret is floored to a whole pixel and drawn 1 point wide, so it stays sharp.
    const float x = std::floor(c.min.x);
    p.rect_filled(GRect::from_min_max({x, c.min.y}, {x + 1, c.max.y}), {}, color32(tv.insertion_point_color()));
  }
}

void draw_view(const Painter& parent, View& v, double content_height, const DrawOptions& o) {
  // A hidden, clipped or fully transparent view also skips its whole subtree.
  if (v.hidden || v.clipped || v.alpha <= 0) return;
  Painter p = parent;
  // The painter is a copy, so opacity multiplies down this branch only: a 0.5 view inside a 0.5
  // parent draws at 0.25.
  p.multiply_opacity(float(std::clamp(v.alpha, 0.0, 1.0)));
  const GRect frame = window_rect(v, content_height);
  if (v.layer_background) p.rect_filled(frame, CornerRadius::same(float(v.corner_radius)), color32(*v.layer_background));
  switch (v.kind) {
    case ViewKind::Label:
      if (!v.label.string_value.empty()) {
        p.with_clip_rect(frame).text(frame.min, bkl_gui::Align2::left_top(), v.label.string_value, font_id(v.label.font, o.fonts),
                                     color32(v.label.text_color));
      }
      break;
    case ViewKind::Button:
      // A button with no tint gets opaque black.
      if (o.hooks.icon) o.hooks.icon(p, v, frame, color32(v.button.content_tint.value_or(bkl_sys::Rgba{0, 0, 0, 255})));
      break;
    case ViewKind::Text:
      if (v.text_view) draw_text_view(p, *v.text_view, frame.min, o);
      break;
    default: break;
  }
  // A scroll view's children are clipped to its frame. The scroller is then drawn with the painter
  // that lacks that clip, over the content.
  if (v.kind == ViewKind::Scroll) {
    Painter inner = p.with_clip_rect(frame);
    for (auto& s : v.subviews) draw_view(inner, *s, content_height, o);
    draw_scroller(p, v, frame);
    return;
  }
  for (auto& s : v.subviews) draw_view(p, *s, content_height, o);
}

void draw_window(const Painter& p, bkl_sys::Window& w, const DrawOptions& o) {
  if (w.content_view) draw_view(p, *w.content_view, bkl_sys::window_content_height(w), o);
}

}  // namespace bkl_platform_mac::ntv::kit

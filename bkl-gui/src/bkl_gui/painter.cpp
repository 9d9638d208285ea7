/*
 * Records clipped, faded shapes into the painter's shape list and computes the ink bounds used to
 * cull them. Each drawing call drops invisible or empty input, fades its colours by the painter's
 * opacity and hands the shape to add. add discards shapes whose bounds miss the clip, then appends
 * them with the current clip and layer. Copies made by with_clip_rect and with_layer keep the same
 * output pointer, so nested clips record into one list in call order.
 */
#include "bkl_gui/painter.hpp"

#include <algorithm>

namespace bkl_gui {
namespace {

// Merges several lambdas into one callable so std::visit picks the one whose parameter matches the
// variant's alternative.
template <class... F>
struct Overload : F... {
  using F::operator()...;
};

// The union of a zero-size rectangle at each point; with no points the result stays
// Rect::nothing().
Rect points_bounds(const std::vector<Pos2>& pts) {
  Rect r = Rect::nothing();
  for (Pos2 p : pts) r = r.union_with({p, p});
  return r;
}

}  // namespace

Rect shape_bounds(const Shape& shape) {
  return std::visit(Overload{
                        [](const RectShape& s) {
                          // An inside stroke stays within the rect; any other kind may reach
                          // outside it, so the bounds grow by the full stroke width rather than
                          // half.
                          return s.stroke_kind == StrokeKind::Inside ? s.rect : s.rect.expand(s.stroke.width);
                        },
                        [](const SegmentShape& s) {
                          // A line's stroke is centred on it, so half the width can lie outside
                          // the endpoints' box.
                          return points_bounds({s.a, s.b}).expand(s.stroke.width / 2);
                        },
                        [](const PathShape& s) { return points_bounds(s.points).expand(s.stroke.width / 2); },
                        [](const CircleShape& s) {
                          // The box is the diameter square around the center, grown by half the
                          // stroke.
                          return Rect::from_center_size(s.center, Vec2::splat(2 * s.radius)).expand(s.stroke.width / 2);
                        },
                        [](const TextShape& s) {
                          // Text without a galley has no ink and is culled by add.
                          return s.galley ? Rect::from_min_size(s.pos, s.galley->size) : Rect::nothing();
                        },
                        [](const ImageShape& s) { return s.rect; },
                    },
                    shape);
}

Painter Painter::with_clip_rect(const Rect& r) const {
  Painter p = *this;
  p.clip = clip.intersect(r);
  return p;
}

Painter Painter::with_layer(Layer l) const {
  Painter p = *this;
  p.layer = l;
  return p;
}

void Painter::add(Shape shape) const {
  // Checked again here because add is public and may be called directly with an unfaded shape.
  if (!is_visible()) return;
  Rect b = shape_bounds(shape);
  // Shapes wholly outside the clip would paint nothing.
  if (!clip.is_positive() || !b.intersects(clip)) return;
  out->push_back(ClippedShape{clip, layer, std::move(shape)});
}

void Painter::image(const Rect& r, std::shared_ptr<const void> owner, const uint8_t* rgba, int width, int height,
                    bool premultiplied) const {
  // Missing pixels, non-positive dimensions or an empty target record nothing; owner moves into
  // the shape so the pixels live as long as the recorded shape.
  if (!is_visible() || !rgba || width <= 0 || height <= 0 || !r.is_positive()) return;
  add(ImageShape{r, std::move(owner), rgba, width, height, premultiplied, fade(Color32::WHITE)});
}

void Painter::rect_filled(const Rect& r, CornerRadius radius, Color32 fill) const {
  if (!is_visible() || fill.is_transparent()) return;
  add(RectShape{r, radius, fade(fill), {}, StrokeKind::Inside});
}

void Painter::rect_stroke(const Rect& r, CornerRadius radius, Stroke stroke, StrokeKind kind) const {
  if (!is_visible() || stroke.is_empty()) return;
  add(RectShape{r, radius, {}, fade(stroke), kind});
}

void Painter::rect(const Rect& r, CornerRadius radius, Color32 fill, Stroke stroke, StrokeKind kind) const {
  // Fill and stroke go into one shape, skipped only when both would be invisible.
  if (!is_visible() || (fill.is_transparent() && stroke.is_empty())) return;
  add(RectShape{r, radius, fade(fill), fade(stroke), kind});
}

void Painter::line_segment(Pos2 a, Pos2 b, Stroke stroke) const {
  if (!is_visible() || stroke.is_empty()) return;
  add(SegmentShape{a, b, fade(stroke)});
}

void Painter::line(std::vector<Pos2> points, Stroke stroke) const {
  // A path needs at least two points to draw anything.
  if (!is_visible() || stroke.is_empty() || points.size() < 2) return;
  add(PathShape{std::move(points), false, {}, fade(stroke)});
}

void Painter::closed_line(std::vector<Pos2> points, Stroke stroke) const {
  if (!is_visible() || stroke.is_empty() || points.size() < 2) return;
  add(PathShape{std::move(points), true, {}, fade(stroke)});
}

void Painter::convex_polygon(std::vector<Pos2> points, Color32 fill, Stroke stroke) const {
  // A polygon needs three points to enclose an area.
  if (!is_visible() || points.size() < 3 || (fill.is_transparent() && stroke.is_empty())) return;
  add(PathShape{std::move(points), true, fade(fill), fade(stroke)});
}

void Painter::circle_filled(Pos2 c, float r, Color32 fill) const {
  // A non-positive radius records nothing.
  if (!is_visible() || fill.is_transparent() || r <= 0) return;
  add(CircleShape{c, r, fade(fill), {}});
}

void Painter::circle_stroke(Pos2 c, float r, Stroke stroke) const {
  if (!is_visible() || stroke.is_empty() || r <= 0) return;
  add(CircleShape{c, r, {}, fade(stroke)});
}

void Painter::galley(Pos2 pos, std::shared_ptr<const Galley> g, Color32 color) const {
  if (!is_visible() || !g) return;
  Color32 c = fade(color);
  // The faded colour is shared by the text and its strike lines, so a fully faded colour skips
  // both.
  if (c.is_transparent()) return;
  bool strike = g->job.strikethrough;
  std::vector<std::pair<float, float>> lines;  // y and width of each struck row
  if (strike) {
    for (const Row& r : g->rows) {
      if (r.rect.width() > 0) lines.emplace_back(r.rect.top() + g->metrics.ascent * 0.65f, r.rect.width());
    }
  }
  add(TextShape{pos, std::move(g), c});
  for (auto [y, w] : lines) {
    add(SegmentShape{{pos.x, pos.y + y}, {pos.x + w, pos.y + y}, Stroke{1.0f, c}});
  }
}

std::shared_ptr<const Galley> Painter::layout(LayoutJob job) const {
  // Without fonts the result is an empty galley, so callers can still read its size.
  if (!fonts) return std::make_shared<const Galley>();
  return std::make_shared<const Galley>(bkl_gui::layout(*fonts, std::move(job)));
}

Rect Painter::text(Pos2 pos, Align2 anchor, std::string_view s, const FontId& font, Color32 color) const {
  auto g = layout(LayoutJob{std::string(s), font, color});
  // The anchor places the laid-out size relative to pos; the galley is painted from the resulting
  // top-left.
  Rect r = anchor.anchor_size(pos, g->size);
  galley(r.min, std::move(g), color);
  return r;
}

}  // namespace bkl_gui

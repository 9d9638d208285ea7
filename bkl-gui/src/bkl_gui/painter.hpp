#pragma once
// Shapes recorded by a window pass and the painter that records them, clipped and faded. The
// back end turns the recorded list into triangles; tests read it directly.
#include <cstdint>
#include <memory>
#include <string_view>
#include <variant>
#include <vector>

#include "bkl_gui/color.hpp"
#include "bkl_gui/geometry.hpp"
#include "bkl_gui/text.hpp"

namespace bkl_gui {

struct RectShape {
  Rect rect{};
  CornerRadius radius{};
  Color32 fill{};
  Stroke stroke{};
  StrokeKind stroke_kind{StrokeKind::Inside};
};
struct SegmentShape {
  Pos2 a{};
  Pos2 b{};
  Stroke stroke{};
};
// An open or closed polyline; a closed one may be filled (convex polygons only).
struct PathShape {
  std::vector<Pos2> points{};
  bool closed{false};
  Color32 fill{};
  Stroke stroke{};
};
struct CircleShape {
  Pos2 center{};
  float radius{0};
  Color32 fill{};
  Stroke stroke{};
};
struct TextShape {
  Pos2 pos{};  // the galley's top-left
  std::shared_ptr<const Galley> galley{};
  Color32 color{};
};

// RGBA pixels (straight or premultiplied alpha) drawn scaled into a rectangle. The pixels are
// borrowed: `owner` keeps them alive for as long as the shape is kept.
struct ImageShape {
  Rect rect{};
  std::shared_ptr<const void> owner{};
  const uint8_t* rgba{nullptr};
  int width{0};
  int height{0};
  bool premultiplied{false};
  Color32 tint{Color32::WHITE};  // multiplies every pixel; the painter's fade goes here
};

using Shape = std::variant<RectShape, SegmentShape, PathShape, CircleShape, TextShape, ImageShape>;

// Layers paint in order; within a layer shapes paint in recording order.
enum class Layer { Background, Middle, Foreground, Tooltip };

struct ClippedShape {
  Rect clip{};
  Layer layer{Layer::Middle};
  Shape shape{};
};

using ShapeList = std::vector<ClippedShape>;

// Bounding rectangle of a shape's ink (strokes included).
Rect shape_bounds(const Shape& shape);

struct Painter {
  ShapeList* out{nullptr};
  const Fonts* fonts{nullptr};
  Rect clip{Rect::everything()};
  float opacity{1.0f};
  bool enabled{true};
  Layer layer{Layer::Middle};

  // False when nothing would be recorded: switched off or fully faded.
  bool is_visible() const { return out && enabled && opacity > 0; }
  Rect clip_rect() const { return clip; }
  // A copy that clips to the intersection of its clip and r.
  Painter with_clip_rect(const Rect& r) const;
  Painter with_layer(Layer l) const;
  void set_opacity(float o) { opacity = o; }
  void multiply_opacity(float o) { opacity *= o; }

  void rect_filled(const Rect& r, CornerRadius radius, Color32 fill) const;
  void rect_stroke(const Rect& r, CornerRadius radius, Stroke stroke, StrokeKind kind = StrokeKind::Inside) const;
  void rect(const Rect& r, CornerRadius radius, Color32 fill, Stroke stroke,
            StrokeKind kind = StrokeKind::Inside) const;
  void line_segment(Pos2 a, Pos2 b, Stroke stroke) const;
  void line(std::vector<Pos2> points, Stroke stroke) const;
  void closed_line(std::vector<Pos2> points, Stroke stroke) const;
  void convex_polygon(std::vector<Pos2> points, Color32 fill, Stroke stroke) const;
  void circle_filled(Pos2 c, float r, Color32 fill) const;
  void circle_stroke(Pos2 c, float r, Stroke stroke) const;
  // Paints a laid-out text with its top-left at pos; a struck-through job gets a line per row.
  void galley(Pos2 pos, std::shared_ptr<const Galley> g, Color32 color) const;
  void galley(Pos2 pos, std::shared_ptr<const Galley> g) const { galley(pos, g, g ? g->job.color : Color32{}); }
  // Draws width x height RGBA pixels scaled into r; nothing when the pixels are missing.
  void image(const Rect& r, std::shared_ptr<const void> owner, const uint8_t* rgba, int width, int height,
             bool premultiplied) const;
  // Lays out one row of text anchored at pos; returns the rectangle it covers.
  Rect text(Pos2 pos, Align2 anchor, std::string_view text, const FontId& font, Color32 color) const;
  std::shared_ptr<const Galley> layout(LayoutJob job) const;

  void add(Shape shape) const;

 private:
  Color32 fade(Color32 c) const { return opacity >= 1.0f ? c : c.scaled_round(opacity); }
  Stroke fade(Stroke s) const { return {s.width, fade(s.color)}; }
};

}  // namespace bkl_gui

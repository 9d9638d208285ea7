/*
 * Lays out widgets inside a rectangle by moving a cursor. Each allocation places a rectangle at
 * the cursor, grows the used rectangle, and moves the cursor past the item plus item spacing:
 * downward in top-down layouts, rightward in rows, where wrapping starts a new row. Widgets lay
 * out their text through the painter, allocate its size, and sense it through the context. They
 * then paint. The sensing id comes from this region's id and a counter bumped on every allocation,
 * so ids depend on the order of calls within a frame. Child regions are new Ui values that share
 * the context and copy the painter and style. After a child's content runs, the parent advances
 * past what it used. The scroll area keeps its offset in the context's memory between frames.
 */
#include "bkl_gui/ui.hpp"

#include <algorithm>

namespace bkl_gui {

// The cursor starts at the region's top-left, and used_ starts as nothing. The style is a copy, so
// style_mut changes only this region and the children it makes afterwards.
Ui::Ui(GuiContext& ctx, Rect max_rect, Painter painter, Layout layout, Style style, Id id)
    : ctx_(&ctx),
      max_rect_(max_rect),
      painter_(painter),
      layout_(layout),
      style_(std::move(style)),
      id_(id),
      cursor_(max_rect.min) {}

Rect Ui::min_rect() const {
  // An inverted used_ means nothing has been placed yet. A zero-size rectangle at the top-left is
  // reported so callers can still size and union it.
  if (used_.min.x > used_.max.x) return Rect::from_min_size(max_rect_.min, {0, 0});
  return used_;
}

// Row wrapping is ignored here. The width goes negative once the cursor is past the right edge,
// which is why label clamps it.
Rect Ui::available_rect_before_wrap() const { return Rect::from_min_max(cursor_, max_rect_.max); }

// Spacing goes into the cursor but not into used_, so min_rect ends at the last item's edge rather
// than one spacing beyond it. In rows, row_height_ tracks the tallest item so a wrap knows how far
// down to start.
void Ui::advance_after(const Rect& placed) {
  used_ = used_.union_with(placed);
  const Vec2 sp = style_.spacing.item_spacing;
  if (layout_.dir == Direction::TopDown) {
    cursor_.y = placed.max.y + sp.y;
  } else {
    cursor_.x = placed.max.x + sp.x;
    row_height_ = std::max(row_height_, placed.height());
  }
}

// The cursor only moves forward. The size is taken as given and may run past max_rect_.
Rect Ui::allocate_space(Vec2 size) {
  Rect r;
  if (layout_.dir == Direction::TopDown) {
    float x = layout_.cross_center ? max_rect_.center().x - size.x / 2 : cursor_.x;
    r = Rect::from_min_size({x, cursor_.y}, size);
  } else {
    // A wrap needs the cursor to be off the left edge, so an item wider than the whole row still
    // goes on an empty row and does not wrap forever. With 150 pt items and 4 pt spacing in 400
    // pt, the third item would end at 458, so it starts a new row at y = 0 + 10 + 2 = 12.
    if (layout_.wrap && cursor_.x > max_rect_.min.x && cursor_.x + size.x > max_rect_.max.x) {
      cursor_ = {max_rect_.min.x, cursor_.y + row_height_ + style_.spacing.item_spacing.y};
      row_height_ = 0;
    }
    float y = cursor_.y;
    // Non-wrapping rows count the rest of the region as the row's height. Wrapped rows use zero,
    // which disables centring. In a row 10..38 (28 high), a 10 pt item lands at y = 10 + (28 - 10)
    // / 2 = 19, while a 28 pt item stays at 10.
    float row_h = layout_.wrap ? 0 : max_rect_.max.y - cursor_.y;
    if (layout_.cross_center && row_h > size.y && row_h < INF) y = cursor_.y + (row_h - size.y) / 2;
    r = Rect::from_min_size({cursor_.x, y}, size);
  }
  advance_after(r);
  return r;
}

// Every call uses up an auto id, even for a sense that reacts to nothing.
std::pair<Rect, Response> Ui::allocate_exact_size(Vec2 size, Sense sense) {
  Rect r = allocate_space(size);
  return {r, interact(r, next_auto_id(), sense)};
}

// The rectangle need not be at the cursor. advance_after moves the cursor just past its far edge
// wherever it lies.
Response Ui::allocate_rect(const Rect& rect, Sense sense) {
  advance_after(rect);
  return interact(rect, next_auto_id(), sense);
}

// The painter's current clip rectangle is passed along with the item's rectangle.
Response Ui::interact(const Rect& rect, Id id, Sense sense) { return ctx_->interact(rect, painter_.clip_rect(), id, sense); }

// Only the cursor moves. used_ does not grow, so trailing space does not enlarge min_rect.
void Ui::add_space(float amount) {
  if (layout_.dir == Direction::TopDown) {
    cursor_.y += amount;
  } else {
    cursor_.x += amount;
  }
}

// Top-down, a 6 pt strip spans the remaining width and the line crosses the full region at the
// strip's middle. In a row, the strip is 6 pt wide and as tall as the tallest item so far, at
// least the interact height.
void Ui::separator() {
  const float space = 6;
  if (layout_.dir == Direction::TopDown) {
    Rect r = allocate_space({max_rect_.max.x - cursor_.x, space});
    float y = r.center().y;
    painter_.line_segment({max_rect_.min.x, y}, {max_rect_.max.x, y}, style_.visuals.widgets.noninteractive.bg_stroke);
  } else {
    Rect r = allocate_space({space, std::max(row_height_, style_.spacing.interact_size.y)});
    float x = r.center().x;
    painter_.line_segment({x, r.min.y}, {x, r.max.y}, style_.visuals.widgets.noninteractive.bg_stroke);
  }
}

// Starts from the Body font and lets the rich text override size and family separately.
FontId Ui::font_for(const RichText& t) const {
  FontId f = style_.font(TextStyle::Body);
  if (t.size) f.size = *t.size;
  if (t.family) f.family = *t.family;
  return f;
}

Response Ui::label(RichText text, LabelOptions options) {
  LayoutJob job;
  job.text = text.text;
  job.font = font_for(text);
  job.color = text.color ? *text.color : style_.visuals.text_color();
  job.strikethrough = text.strikethrough;
  if (options.truncate) {
    // Truncated labels are cut to the space left after the cursor, clamped at zero width.
    job.wrap_width = std::max(0.0f, available_rect_before_wrap().width());
    job.max_rows = 1;
    job.elide = true;
  }
  auto galley = painter_.layout(std::move(job));
  auto [rect, resp] = allocate_exact_size(galley->size, options.sense);
  // The elided flag is read before the galley is moved into the painter.
  bool elided = galley->elided;
  painter_.galley(rect.min, std::move(galley));
  // The tooltip carries the full untruncated text.
  if (elided && options.tooltip_when_truncated) on_hover_text(resp, text.text);
  return resp;
}

Response Ui::button(std::string text) {
  const FontId font = style_.font(TextStyle::Button);
  auto galley = painter_.layout(LayoutJob{std::move(text), font, {}});
  const Vec2 pad = style_.spacing.button_padding;
  // Text plus padding on both sides, never shorter than the interact height. For "Add", 21 pt of
  // text plus 2 × 4 pt padding gives 29 pt wide.
  Vec2 size{galley->size.x + 2 * pad.x, std::max(galley->size.y + 2 * pad.y, style_.spacing.interact_size.y)};
  auto [rect, resp] = allocate_exact_size(size, Sense::click_only());
  const Widgets& w = style_.visuals.widgets;
  // The state from this frame's interaction picks the look: active first, then hovered, then
  // inactive.
  const WidgetVisuals& v = resp.is_active() ? w.active : resp.hovered ? w.hovered : w.inactive;
  painter_.rect(rect.expand(v.expansion), v.corner_radius, v.weak_bg_fill, v.bg_stroke);
  Pos2 at = Align2::center_center().anchor_size(rect.center(), galley->size).min;
  painter_.galley(at, std::move(galley), v.fg_stroke.color);
  if (resp.hovered) set_cursor_icon(CursorIcon::PointingHand);
  return resp;
}

void Ui::on_hover_text(const Response& r, std::string text) {
  // Nothing shows without a hover position, while any pointer button is held, or for empty text.
  if (!r.hovered || !r.hover_pos || input().pointer.any_down() || text.empty()) return;
  const Visuals& vis = style_.visuals;
  LayoutJob job{std::move(text), style_.font(TextStyle::Body), vis.text_color()};
  job.wrap_width = style_.spacing.tooltip_width;
  auto galley = painter_.layout(std::move(job));
  const Margin m = Margin::symmetric(6, 4);
  Vec2 size = galley->size + m.sum();
  // Tooltips cannot leave the window, so they are kept inside it.
  Rect win = ctx_->viewport_info(viewport_id()).inner_rect.value_or(Rect::from_min_size({0, 0}, {800, 600}));
  Rect bounds = Rect::from_min_size({0, 0}, win.size());
  Pos2 at = *r.hover_pos + Vec2{12, 16};
  // Each axis is clamped to keep the box inside the window. If the box is larger than the window,
  // the outer max wins and it sits at the top-left edge.
  at.x = std::max(bounds.min.x, std::min(at.x, bounds.max.x - size.x));
  at.y = std::max(bounds.min.y, std::min(at.y, bounds.max.y - size.y));
  Painter p = painter_.with_layer(Layer::Tooltip);
  p.clip = bounds;
  // The tooltip layer is clipped to the whole window and painted at full opacity, whatever the
  // region's clip and fade were.
  p.opacity = 1.0f;
  Rect box = Rect::from_min_size(at, size);
  p.rect(box, vis.menu_corner_radius, vis.window_fill, vis.window_stroke);
  p.galley(at + Vec2{m.left, m.top}, std::move(galley));
}

// The child takes this region's next auto id, so its own ids nest under it.
Ui Ui::make_child(const Rect& rect, Layout layout) {
  return Ui(*ctx_, rect, painter_, layout, style_, next_auto_id());
}

// The parent's used_ grows by the whole given rectangle rather than by what the content used, and
// its cursor does not move.
Rect Ui::child(const Rect& rect, Layout layout, const std::function<void(Ui&)>& add) {
  Ui c = make_child(rect, layout);
  add(c);
  Rect used = c.min_rect();
  used_ = used_.union_with(rect);
  return used;
}

Rect Ui::horizontal(const std::function<void(Ui&)>& add) {
  float h = style_.spacing.interact_size.y;
  // The row spans from the cursor to the right edge and is one interact height tall.
  Rect row = Rect::from_min_max(cursor_, {max_rect_.max.x, cursor_.y + h});
  Ui c = make_child(row, Layout::left_to_right(true));
  add(c);
  // Adding a zero-width strip of the row height at the cursor makes even an empty row advance the
  // parent by that height.
  Rect used = c.min_rect().union_with(Rect::from_min_size(cursor_, {0, h}));
  advance_after(used);
  return used;
}

Rect Ui::horizontal_wrapped(const std::function<void(Ui&)>& add) {
  Rect area = Rect::from_min_max(cursor_, max_rect_.max);
  // The child is left to right, not centred, and wraps. With rows of 10 pt and 2 pt spacing, three
  // rows end at y 34 and the parent then continues at 36.
  Ui c = make_child(area, Layout{Direction::LeftToRight, false, true});
  add(c);
  Rect used = c.min_rect();
  advance_after(used);
  return used;
}

Rect Ui::frame(const Frame& f, const std::function<void(Ui&)>& add) {
  // The background goes under the content, so its slot is reserved before the content paints.
  ShapeList* out = painter_.out;
  // Everything painted after this index belongs to the frame's content.
  size_t slot = out ? out->size() : 0;
  Rect avail = available_rect_before_wrap();
  Rect inner_max = f.inner_margin.shrink_rect(avail);
  Ui c = make_child(inner_max, layout_);
  add(c);
  // The frame hugs the content, not the available width. Content of 50 × 10 with 5 pt margins
  // gives a 60 × 20 frame.
  Rect outer = f.inner_margin.expand_rect(c.min_rect());
  if (out) {
    // The content shapes are cut out, the background is painted in their place, and then they are
    // appended back after it. Without an output list, only layout happens.
    ShapeList content(out->begin() + long(slot), out->end());
    out->resize(slot);
    painter_.rect(outer, f.radius, f.fill, f.stroke);
    out->insert(out->end(), content.begin(), content.end());
  }
  advance_after(outer);
  return outer;
}

Vec2 Ui::scroll_vertical(Id id, float max_height, const std::function<void(Ui&)>& add) {
  Id offset_id = id.with("scroll-offset");
  // The offset is kept under a sub-id of the given id and starts at zero.
  float offset = ctx_->memory().get<float>(offset_id).value_or(0.0f);
  Rect avail = available_rect_before_wrap();
  float view_h = std::min(max_height, avail.height());
  Rect view = Rect::from_min_size(avail.min, {avail.width(), view_h});

  // Content runs at its full height, shifted up by the offset and clipped to the view.
  Rect content_max = Rect::from_min_max(view.min - Vec2{0, offset}, {view.max.x, INF});
  // The content gets the caller's id rather than an auto id. Its region is unbounded downward, and
  // its painter is clipped to the view.
  Ui c(*ctx_, content_max, painter_.with_clip_rect(view), Layout::top_down(), style_, id);
  add(c);
  Vec2 content = c.min_rect().size();
  // Height is measured from the shifted top, so it includes the part scrolled away. Five 17.5 pt
  // rows give 87.5.
  content.y = std::max(0.0f, c.min_rect().max.y - content_max.min.y);

  float shown_h = std::min(view_h, content.y);
  Rect shown = Rect::from_min_size(view.min, {view.width(), shown_h});
  float max_offset = std::max(0.0f, content.y - view_h);
  const PointerState& p = input().pointer;
  // The wheel counts only over the shown part, which may be shorter than max_height when the
  // content is short.
  if (p.pos && shown.contains(*p.pos)) {
    for (const auto& ev : input().events) {
      // A downward wheel (negative y) raises the offset. A delta of -40 over 87.5 pt of content in
      // a 30 pt view sets the offset to 40, within the 57.5 maximum.
      if (const auto* w = std::get_if<WheelEvent>(&ev)) offset -= w->delta.y;
    }
  }
  offset = std::clamp(offset, 0.0f, max_offset);
  // The content was already laid out with the old offset. A changed offset therefore needs another
  // frame to show, and a repaint is requested.
  if (offset != ctx_->memory().get<float>(offset_id).value_or(0.0f)) ctx_->request_repaint();
  ctx_->memory().insert(offset_id, offset);
  if (max_offset > 0) {
    float bar_w = style_.spacing.scroll_bar_width;
    float frac = view_h / content.y;
    // The handle is sized by the visible fraction but never shorter than 12 pt. Its travel maps
    // the offset onto the view height that the handle leaves free.
    float handle_h = std::max(12.0f, view_h * frac);
    float y = view.min.y + (view_h - handle_h) * (offset / max_offset);
    Rect handle = Rect::from_min_size({view.max.x - bar_w, y}, {bar_w, handle_h});
    painter_.with_clip_rect(view).rect_filled(handle, CornerRadius::same(bar_w / 2),
                                              style_.visuals.widgets.inactive.bg_fill);
  }
  // The parent advances by the shown height only, so a short list does not reserve all of
  // max_height.
  advance_after(shown);
  return content;
}

}  // namespace bkl_gui

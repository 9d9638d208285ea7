#pragma once
// A region of a window being laid out: places widgets one after another (top-down or in a row),
// hands out responses, and opens child regions (rows, areas at a rectangle, framed areas, a
// vertical scroll area). Children share the window's shape list and context.
#include <functional>
#include <optional>
#include <string>

#include "bkl_gui/context.hpp"

namespace bkl_gui {

enum class Direction { TopDown, LeftToRight };

struct Layout {
  Direction dir{Direction::TopDown};
  bool cross_center{false};  // centre items across the direction (vertically in a row)
  bool wrap{false};          // rows continue below when full
  static constexpr Layout top_down() { return {}; }
  static constexpr Layout left_to_right(bool centered = true) { return {Direction::LeftToRight, centered, false}; }
};

struct RichText {
  std::string text{};
  std::optional<float> size{};
  std::optional<FontFamily> family{};
  std::optional<Color32> color{};
  bool strikethrough{false};
};

struct LabelOptions {
  bool truncate{false};  // one row, cut with "…" to the available width
  bool tooltip_when_truncated{true};
  Sense sense{Sense::hover()};
};

// A filled, outlined area with inner margins (negative margins let content overhang).
struct Frame {
  Margin inner_margin{};
  Color32 fill{};
  Stroke stroke{};
  CornerRadius radius{};
};

struct Ui {
  Ui(GuiContext& ctx, Rect max_rect, Painter painter, Layout layout, Style style, Id id);

  GuiContext& ctx() const { return *ctx_; }
  ViewportId viewport_id() const { return ctx_->current_viewport(); }
  const FrameInput& input() const { return ctx_->input(); }
  Painter& painter() { return painter_; }
  const Painter& painter() const { return painter_; }
  Id id() const { return id_; }

  Rect max_rect() const { return max_rect_; }
  // The space left for the next item: from the cursor to the far edges.
  Rect available_rect_before_wrap() const;
  Vec2 available_size() const { return available_rect_before_wrap().size(); }
  Pos2 cursor() const { return cursor_; }
  // The rectangle of everything placed so far.
  Rect min_rect() const;
  const Layout& layout() const { return layout_; }

  const Style& style() const { return style_; }
  Style& style_mut() { return style_; }
  Visuals& visuals_mut() { return style_.visuals; }
  Spacing& spacing_mut() { return style_.spacing; }

  Id next_auto_id() { return id_.with(uint64_t(++auto_id_)); }

  // Places an item of exactly this size at the cursor and advances past it.
  Rect allocate_space(Vec2 size);
  std::pair<Rect, Response> allocate_exact_size(Vec2 size, Sense sense);
  // Claims a rectangle chosen by the caller (the cursor moves past it) and senses it.
  Response allocate_rect(const Rect& rect, Sense sense);
  Response interact(const Rect& rect, Id id, Sense sense);
  void add_space(float amount);
  void separator();
  void set_cursor_icon(CursorIcon icon) { ctx_->set_cursor_icon(icon); }

  Response label(RichText text, LabelOptions options = {});
  Response label(std::string text) { return label(RichText{std::move(text)}); }
  Response button(std::string text);
  // Shows text near the pointer while the response is hovered.
  void on_hover_text(const Response& r, std::string text);

  // Child regions; each returns the rectangle its content used.
  Rect horizontal(const std::function<void(Ui&)>& add);
  Rect horizontal_wrapped(const std::function<void(Ui&)>& add);
  Rect child(const Rect& rect, Layout layout, const std::function<void(Ui&)>& add);
  Rect frame(const Frame& f, const std::function<void(Ui&)>& add);
  // A vertical scroll area at most max_height high (scrolled by the wheel over it); returns the
  // size of its content.
  Vec2 scroll_vertical(Id id, float max_height, const std::function<void(Ui&)>& add);

  FontId font_for(const RichText& t) const;

 private:
  Ui make_child(const Rect& rect, Layout layout);
  void advance_after(const Rect& placed);

  GuiContext* ctx_;
  Rect max_rect_;
  Painter painter_;
  Layout layout_;
  Style style_;
  Id id_;
  Pos2 cursor_{};
  float row_height_{0};
  Rect used_{Rect::nothing()};
  uint64_t auto_id_{0};
};

}  // namespace bkl_gui

#pragma once
// The view tree: frames in the superview's coordinates, flipped or not, hit-testing and point
// conversion, and the few kinds of view the editor builds (scroll view, label, horizontal stack
// of fixed-size buttons, and the view of a text view). Views are plain records; a kind's fields
// are used only by that kind. Native handling of events goes through `on_event`.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bkl_sys/text/attributes.hpp"
#include "bkl_sys/text/geometry.hpp"

namespace bkl_sys {

struct Window;
struct Event;
class TextView;

enum class ViewKind : uint8_t { Plain, Scroll, Label, Stack, Button, Text };

struct ScrollState {
  std::shared_ptr<struct View> document{};
  Point content_offset{};  // how far the document is scrolled, from its top-left
  bool has_vertical_scroller{true};
  bool has_horizontal_scroller{false};
  bool autohides_scrollers{true};
  bool draws_background{false};
};

struct LabelState {
  std::string string_value{};
  FontSpec font{};
  Rgba text_color{0, 0, 0, 255};
  bool editable{false};
  bool selectable{false};
  bool bezeled{false};
  bool bordered{false};
  bool draws_background{false};
};

struct StackState {
  double spacing{0};
  EdgeInsets edge_insets{};
  std::vector<std::shared_ptr<struct View>> arranged{};
};

struct ButtonState {
  std::string icon_id{};
  std::optional<Rgba> content_tint{};
  Size intrinsic_size{26, 24};
  bool bordered{false};
};

struct View {
  ViewKind kind{ViewKind::Plain};
  Rect frame{};
  bool flipped{false};
  bool hidden{false};
  bool clipped{false};  // laid out beyond its stack's bounds: neither drawn nor hit
  double alpha{1};
  std::string identifier{};
  bool wants_layer{false};
  std::optional<Rgba> layer_background{};
  double corner_radius{0};
  bool accepts_first_responder{false};

  std::vector<std::shared_ptr<View>> subviews{};
  View* superview{nullptr};
  Window* window{nullptr};

  // Native event handling (text views); a view without it leaves events to the toolkit.
  std::function<void(const Event&)> on_event{};
  TextView* text_view{nullptr};

  ScrollState scroll{};
  LabelState label{};
  StackState stack{};
  ButtonState button{};

  View() = default;
  View(const View&) = delete;
  View& operator=(const View&) = delete;
  // Subviews that outlive their parent (a text view keeps its own) lose their links to it.
  ~View();
};

using ViewPtr = std::shared_ptr<View>;

ViewPtr make_view(Rect frame, bool flipped = false);
ViewPtr make_scroll_view(Rect frame);
ViewPtr make_label(Rect frame, std::string text);
ViewPtr make_stack_view(Rect frame, double spacing, EdgeInsets insets);
ViewPtr make_button(std::string icon_id, std::string identifier);

Rect bounds(const View& v);
void add_subview(View& parent, const ViewPtr& child);
void remove_from_superview(View& v);
bool is_descendant_of(const View& v, const View& ancestor);
void set_window_recursive(View& v, Window* w);
View* find_by_identifier(View& root, std::string_view id);

// A scroll view shows one document view; its visible rect is in the document's coordinates.
void set_document_view(View& scroll, const ViewPtr& doc);
Rect visible_rect(const View& scroll);
// Scrolls by a delta (positive y towards the top of the document), clamped to the document.
void scroll_by(View& scroll, Point delta);

// Horizontal stack: arranged views keep their intrinsic size, centred vertically, left to right
// from the leading inset with the spacing between them; a view that does not fit entirely is
// clipped (not drawn, not hit).
void add_arranged_subview(View& stack, const ViewPtr& v);
void remove_arranged_subview(View& stack, const View& v);
void layout_subtree_if_needed(View& v);

// Point conversion: `nullptr` stands for the window (bottom-left origin, content-view height).
Point convert_to_superview(const View& v, Point p);
Point convert_from_superview(const View& v, Point p);
Point convert_to_window(const View& v, Point p);
Point convert_from_window(const View& v, Point p);
Point convert_point(Point p, const View* from, const View* to);

// The deepest visible view under a point given in `root`'s superview coordinates (the window's
// for a content view); null when the point is outside `root`.
View* hit_test(View& root, Point p);

}  // namespace bkl_sys

/*
 * Maintains the view tree: it builds views of each kind and lays out horizontal stacks. It links
 * and unlinks subviews while keeping the window, first-responder and mouse-capture pointers
 * consistent. It also scrolls and converts points between any view and the window. Parents own
 * their children through shared pointers, and children point back through raw superview and window
 * pointers, so link changes go through add_subview and remove_from_superview. Conversion goes one
 * level at a time through each frame, flipped flag and scroll offset, and hit_test descends using
 * those same conversions.
 */
#include "bkl_sys/view/view.hpp"

#include <algorithm>

#include "bkl_sys/view/window.hpp"

namespace bkl_sys {

namespace {

// Height of the coordinate space a view's frame lives in.
double container_height(const View& v) {
  // A root view in a window uses the window's content height; a detached root has height 0.
  if (v.superview) return v.superview->frame.height;
  if (v.window) return window_content_height(*v.window);
  return 0;
}

// A root's container is unflipped, matching the window's bottom-left origin.
bool container_flipped(const View& v) { return v.superview ? v.superview->flipped : false; }

// Offset of a scroll view's document: the document is drawn shifted by the scroll position.
Point doc_offset(const View& v) {
  const View* s = v.superview;
  // Only a scroll view's document is shifted; its other subviews are not.
  if (s && s->kind == ViewKind::Scroll && s->scroll.document.get() == &v) return s->scroll.content_offset;
  return {};
}

}  // namespace

View::~View() {
  // Clears the back links of subviews that still point here, so a child kept alive elsewhere is
  // left without a dangling superview or window pointer.
  for (auto& s : subviews) {
    if (s && s->superview == this) {
      s->superview = nullptr;
      set_window_recursive(*s, nullptr);
    }
  }
}

ViewPtr make_view(Rect frame, bool flipped) {
  auto v = std::make_shared<View>();
  v->frame = frame;
  v->flipped = flipped;
  return v;
}

ViewPtr make_scroll_view(Rect frame) {
  auto v = make_view(frame, true);
  v->kind = ViewKind::Scroll;
  return v;
}

ViewPtr make_label(Rect frame, std::string text) {
  auto v = make_view(frame);
  v->kind = ViewKind::Label;
  v->label.string_value = std::move(text);
  return v;
}

ViewPtr make_stack_view(Rect frame, double spacing, EdgeInsets insets) {
  auto v = make_view(frame);
  v->kind = ViewKind::Stack;
  v->stack.spacing = spacing;
  v->stack.edge_insets = insets;
  return v;
}

ViewPtr make_button(std::string icon_id, std::string identifier) {
  auto v = make_view(Rect{0, 0, 26, 24});
  v->kind = ViewKind::Button;
  v->button.icon_id = std::move(icon_id);
  v->identifier = std::move(identifier);
  return v;
}

// The scroll position is applied when converting to and from the document view, so every view's
// bounds start at its own origin.
Rect bounds(const View& v) { return Rect{0, 0, v.frame.width, v.frame.height}; }

void set_window_recursive(View& v, Window* w) {
  v.window = w;
  for (auto& s : v.subviews) set_window_recursive(*s, w);
}

void add_subview(View& parent, const ViewPtr& child) {
  if (!child || child.get() == &parent) return;
  // Adding a child that already has a parent moves it. Re-adding it under the same parent puts it
  // last, which makes it the first one hit_test tries.
  if (child->superview) remove_from_superview(*child);
  child->superview = &parent;
  parent.subviews.push_back(child);
  // The child's subtree takes the parent's window, which may be null.
  set_window_recursive(*child, parent.window);
}

void remove_from_superview(View& v) {
  View* parent = v.superview;
  if (!parent) return;
  // Keep the view alive while it is unlinked: the parent may hold the last reference.
  ViewPtr keep;
  for (auto& s : parent->subviews) {
    if (s.get() == &v) keep = s;
  }
  std::erase_if(parent->subviews, [&](const ViewPtr& s) { return s.get() == &v; });
  std::erase_if(parent->stack.arranged, [&](const ViewPtr& s) { return s.get() == &v; });
  if (parent->kind == ViewKind::Scroll && parent->scroll.document.get() == &v) parent->scroll.document.reset();
  v.superview = nullptr;
  // Runs before set_window_recursive clears v.window. A first responder or mouse capture inside
  // the removed subtree is dropped.
  if (v.window && v.window->first_responder && is_descendant_of(*v.window->first_responder, v)) {
    v.window->first_responder = nullptr;
  }
  if (v.window && v.window->mouse_capture && is_descendant_of(*v.window->mouse_capture, v)) {
    v.window->mouse_capture = nullptr;
  }
  set_window_recursive(v, nullptr);
}

bool is_descendant_of(const View& v, const View& ancestor) {
  for (const View* p = &v; p; p = p->superview) {
    if (p == &ancestor) return true;
  }
  return false;
}

View* find_by_identifier(View& root, std::string_view id) {
  if (root.identifier == id) return &root;
  for (auto& s : root.subviews) {
    if (View* f = find_by_identifier(*s, id)) return f;
  }
  return nullptr;
}

void set_document_view(View& scroll, const ViewPtr& doc) {
  if (scroll.scroll.document) remove_from_superview(*scroll.scroll.document);
  scroll.scroll.document = doc;
  if (doc) {
    add_subview(scroll, doc);
    // Assigned again because add_subview may first unlink doc from this same scroll view, which
    // clears the document slot.
    scroll.scroll.document = doc;
  }
}

Rect visible_rect(const View& scroll) {
  // Expressed in the document's coordinates, from its top-left.
  return Rect{scroll.scroll.content_offset.x, scroll.scroll.content_offset.y, scroll.frame.width, scroll.frame.height};
}

void scroll_by(View& scroll, Point delta) {
  const View* doc = scroll.scroll.document.get();
  // Each axis is clamped to how far the document exceeds the scroll view. With a document 1000
  // tall and a scroll view 300 tall, max_y is 700, and delta.y -50 from offset 0 gives 50. Without
  // a horizontal scroller, x stays 0.
  const double max_y = doc ? std::max(doc->frame.height - scroll.frame.height, 0.0) : 0;
  const double max_x = doc && scroll.scroll.has_horizontal_scroller ? std::max(doc->frame.width - scroll.frame.width, 0.0) : 0;
  Point& o = scroll.scroll.content_offset;
  o.y = std::clamp(o.y - delta.y, 0.0, max_y);
  o.x = std::clamp(o.x - delta.x, 0.0, max_x);
}

void add_arranged_subview(View& stack, const ViewPtr& v) {
  add_subview(stack, v);
  stack.stack.arranged.push_back(v);
  // The stack is laid out at once, so the new view gets its frame immediately.
  layout_subtree_if_needed(stack);
}

void remove_arranged_subview(View& stack, const View& v) {
  // The platform keeps the view as a subview; only the arrangement changes.
  std::erase_if(stack.stack.arranged, [&](const ViewPtr& s) { return s.get() == &v; });
  layout_subtree_if_needed(stack);
}

void layout_subtree_if_needed(View& v) {
  if (v.kind == ViewKind::Stack) {
    const EdgeInsets& in = v.stack.edge_insets;
    const double limit = v.frame.width - in.right;
    double x = in.left;
    bool first = true;
    for (auto& a : v.stack.arranged) {
      if (a->hidden) continue;  // hidden arranged views take no room
      if (!first) x += v.stack.spacing;
      first = false;
      // Buttons use their intrinsic size; other views keep the size of their current frame.
      Size s = a->kind == ViewKind::Button ? a->button.intrinsic_size : a->frame.size();
      const double inner = v.frame.height - in.top - in.bottom;
      // Centred vertically; the leading vertical inset is the top one in a flipped stack.
      a->frame = Rect{x, (v.flipped ? in.top : in.bottom) + (inner - s.height) / 2, s.width, s.height};
      // The tolerance keeps a view that ends exactly at the limit from being clipped by rounding.
      // With width 100, insets of 4 and spacing 4, four 26-wide buttons end at 30, 60, 90 and 120,
      // so only the last is clipped.
      a->clipped = x + s.width > limit + 1e-9;
      x += s.width;
    }
  }
  // Runs for every subview, arranged or not, so nested stacks are laid out too.
  for (auto& s : v.subviews) layout_subtree_if_needed(*s);
}

Point convert_to_superview(const View& v, Point p) {
  const Point off = doc_offset(v);
  // Distance from the view's top edge, then from the container's top edge.
  const double from_top = v.flipped ? p.y : v.frame.height - p.y;
  const double top_in_container = container_flipped(v) ? v.frame.y : container_height(v) - v.frame.max_y();
  const double y_top = top_in_container + from_top - off.y;
  const double y = container_flipped(v) ? y_top : container_height(v) - y_top;
  return Point{v.frame.x + p.x - off.x, y};
}

Point convert_from_superview(const View& v, Point p) {
  const Point off = doc_offset(v);
  // The exact inverse of convert_to_superview, step by step in reverse.
  const double y_top = container_flipped(v) ? p.y : container_height(v) - p.y;
  const double top_in_container = container_flipped(v) ? v.frame.y : container_height(v) - v.frame.max_y();
  const double from_top = y_top - top_in_container + off.y;
  return Point{p.x - v.frame.x + off.x, v.flipped ? from_top : v.frame.height - from_top};
}

Point convert_to_window(const View& v, Point p) {
  // Applied at each level up to the root, whose step uses the window's content height.
  for (const View* c = &v; c; c = c->superview) p = convert_to_superview(*c, p);
  return p;
}

Point convert_from_window(const View& v, Point p) {
  std::vector<const View*> chain;
  for (const View* c = &v; c; c = c->superview) chain.push_back(c);
  // Applied from the root down to v, the reverse of convert_to_window.
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) p = convert_from_superview(**it, p);
  return p;
}

Point convert_point(Point p, const View* from, const View* to) {
  Point w = from ? convert_to_window(*from, p) : p;
  return to ? convert_from_window(*to, w) : w;
}

View* hit_test(View& root, Point p) {
  // A hidden or clipped view hides its whole subtree from hits.
  if (root.hidden || root.clipped) return nullptr;
  const Point local = convert_from_superview(root, p);
  const Rect b = bounds(root);
  if (!b.contains(local)) return nullptr;
  // Subviews are tried from last to first, so the last one added counts as topmost. Each one is
  // given the point in this view's local coordinates.
  for (auto it = root.subviews.rbegin(); it != root.subviews.rend(); ++it) {
    if (View* hit = hit_test(**it, local)) return hit;
  }
  return &root;
}

}  // namespace bkl_sys

/*
 * Builds the formatting toolbar's view tree and keeps it in step with the editor's width.
 * build_toolbar creates a hidden view holding a hairline and two identified stacks, and fills the
 * top stack with separators and buttons whose sizes are collected as SizeConstraint records and
 * applied in one activate pass. On a resize, apply_geometry sets the frames from geometry_for,
 * moves the tail of the row between the stacks with tb_sync_rows and recentres the buttons with
 * tb_clamp_rows. Hit-testing, painting and the dump look the stacks up by identifier on every call
 * and skip arranged views with an empty identifier.
 */
#include "bkl_platform_mac/ntv/toolbar.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <exception>

#include "bkl_core/trace.hpp"
#include "bkl_core/diag_log.hpp"
#include "bkl_platform_mac/ntv/attr/fonts.hpp"
#include "bkl_platform_mac/ntv/attr/storage.hpp"
#include "bkl_platform_mac/ntv/toolbar_icons.hpp"
#include "bkl_sys/view/window.hpp"

namespace bkl_platform_mac::ntv::toolbar {

using bkl_sys::Point;
using bkl_sys::Rect;
using bkl_sys::View;
using bkl_sys::ViewPtr;

namespace {

// A 9 by 14 box with a 1-point line at x = (9 - 1) / 2 = 4, the middle column. Its size is only
// recorded here, and the caller's activate applies it; the box is given no identifier, which is
// how the lookups below tell it from a button.
ViewPtr make_separator(const NtvTheme& theme, std::vector<SizeConstraint>& constraints) {
  ViewPtr box = bkl_sys::make_view(Rect{0, 0, SEPARATOR_SIZE.width, SEPARATOR_SIZE.height});
  ViewPtr line = bkl_sys::make_view(Rect{(SEPARATOR_SIZE.width - 1) / 2, 0, 1, SEPARATOR_SIZE.height});
  attr::set_layer_bg(*line, theme[7]);
  bkl_sys::add_subview(*box, line);
  fix_size(*box, constraints, SEPARATOR_SIZE.width, SEPARATOR_SIZE.height);
  return box;
}

// The hairline: the toolbar's only subview that is not a stack.
View* hairline_of(View& toolbar) {
  for (auto& s : toolbar.subviews) {
    if (s->kind != bkl_sys::ViewKind::Stack) return s.get();
  }
  return nullptr;
}

// Searches the top row before the bottom one and returns the first match; the empty check keeps an
// empty id from matching a separator.
View* find_button(View& toolbar, std::string_view id) {
  auto [top, bottom] = tb_stacks(toolbar);
  for (View* stack : {top, bottom}) {
    if (!stack) continue;
    for (auto& v : stack->stack.arranged) {
      if (!v->identifier.empty() && v->identifier == id) return v.get();
    }
  }
  return nullptr;
}

void warn(const std::string& line) {
  bkl_core::trace::err("{}\n", line);
  bkl_core::diag_log::diag_write("warn", line);
}

}  // namespace

IconSource builtin_icons() {
  return [](std::string_view name) { return icon_named(name) != nullptr; };
}

IconChoice choose_icon(std::string_view symbol, std::string_view fallback, const IconSource& icons) {
  IconChoice out;
  // The symbol is tried first, and the fallback only after a miss or a throw; an empty IconSource
  // counts as a miss for both. For example, a source that throws on the symbol but knows the
  // fallback gives icon = fallback and one "symbol throw" line, and two failures leave icon empty
  // with two lines.
  for (std::string_view name : {symbol, fallback}) {
    try {
      if (icons && icons(name)) {
        out.icon = std::string(name);
        return out;
      }
      out.warnings.push_back(fmt::format("[ntv] symbol miss {}", name));
    } catch (const std::exception& e) {
      out.warnings.push_back(fmt::format("[ntv] symbol throw {} {}", name, e.what()));
    } catch (...) {
      out.warnings.push_back(fmt::format("[ntv] symbol throw {} {}", name, "unknown exception"));
    }
  }
  return out;
}

// Only records the size, so the view must still exist when activate runs.
void fix_size(View& view, std::vector<SizeConstraint>& out, double width, double height) {
  out.push_back(SizeConstraint{&view, width, height});
}

void activate(const std::vector<SizeConstraint>& constraints) {
  for (const SizeConstraint& c : constraints) {
    c.view->frame.width = c.width;
    c.view->frame.height = c.height;
    // Buttons also get the size as their intrinsic size, so the stack's own sizing of a button
    // agrees with its frame.
    if (c.view->kind == bkl_sys::ViewKind::Button) c.view->button.intrinsic_size = {c.width, c.height};
  }
}

ViewPtr new_stack(std::string_view identifier) {
  ViewPtr s = bkl_sys::make_stack_view(Rect{}, STACK_SPACING, STACK_INSETS);
  s->identifier = std::string(identifier);
  return s;
}

ViewPtr build_toolbar(View& parent, const NtvTheme& theme, const IconSource& icons) {
  ViewPtr toolbar = bkl_sys::make_view(Rect{0, 0, 0, 33});
  toolbar->hidden = true;
  // The hairline goes in before the stacks and must stay the only non-stack subview, since
  // hairline_of takes the first one it meets.
  ViewPtr hairline = bkl_sys::make_view(Rect{0, 0, 0, 1});
  attr::set_layer_bg(*hairline, theme[6]);
  bkl_sys::add_subview(*toolbar, hairline);
  ViewPtr top = new_stack(TOP_STACK);
  ViewPtr bottom = new_stack(BOTTOM_STACK);
  bottom->hidden = true;
  const bkl_sys::Rgba tint = attr::ns_color(theme[1]);

  std::vector<SizeConstraint> constraints;
  std::vector<ViewPtr> arranged;
  for (const ButtonSpec& spec : BUTTONS) {
    // Five specs have separator_before, so the row holds 11 buttons and 5 separators, 16 views.
    if (spec.separator_before) arranged.push_back(make_separator(theme, constraints));
    IconChoice icon = choose_icon(spec.symbol, spec.fallback, icons);
    // Icon failures are only reported; a button whose two names both miss gets an empty image
    // name.
    for (const std::string& line : icon.warnings) warn(line);
    ViewPtr b = bkl_sys::make_button(icon.icon.value_or(""), std::string(spec.id));
    b->button.bordered = false;
    b->button.content_tint = tint;
    fix_size(*b, constraints, BUTTON_SIZE.width, BUTTON_SIZE.height);
    b->wants_layer = true;
    b->corner_radius = BUTTON_CORNER_RADIUS;
    arranged.push_back(b);
  }
  activate(constraints);
  for (const ViewPtr& v : arranged) bkl_sys::add_arranged_subview(*top, v);
  bkl_sys::add_subview(*toolbar, top);
  bkl_sys::add_subview(*toolbar, bottom);
  bkl_sys::add_subview(parent, toolbar);
  return toolbar;
}

std::pair<View*, View*> tb_stacks(View& toolbar) {
  std::pair<View*, View*> out{nullptr, nullptr};
  for (auto& s : toolbar.subviews) {
    if (s->kind != bkl_sys::ViewKind::Stack) continue;
    if (s->identifier == TOP_STACK) out.first = s.get();
    if (s->identifier == BOTTOM_STACK) out.second = s.get();
  }
  return out;
}

void tb_sync_rows(View* top, View* bottom, bool two_rows, bool& rows_flag) {
  // The flag stays unchanged when a stack is missing, so a later call with both stacks still makes
  // the move.
  if (two_rows == rows_flag || !top || !bottom) return;
  if (two_rows) {
    std::vector<ViewPtr> moving;
    // The tail is copied first because removing from top shrinks the list being indexed. With the
    // 16 views in order, indices 10 to 15 move: the separator before ul, then ul, ck, a separator,
    // bq and hr.
    for (size_t i = SECOND_ROW_FROM; i < top->stack.arranged.size(); ++i) moving.push_back(top->stack.arranged[i]);
    for (const ViewPtr& v : moving) {
      bkl_sys::remove_arranged_subview(*top, *v);
      bkl_sys::add_arranged_subview(*bottom, v);
    }
    bottom->hidden = false;
  } else {
    // Appending bottom's views to top's end restores the original order, since they were top's
    // tail.
    std::vector<ViewPtr> moving = bottom->stack.arranged;
    for (const ViewPtr& v : moving) {
      bkl_sys::remove_arranged_subview(*bottom, *v);
      bkl_sys::add_arranged_subview(*top, v);
    }
    bottom->hidden = true;
  }
  rows_flag = two_rows;
}

void tb_clamp_rows(View& toolbar) {
  auto [top, bottom] = tb_stacks(toolbar);
  for (View* stack : {top, bottom}) {
    if (!stack) continue;
    bkl_sys::layout_subtree_if_needed(*stack);
    for (auto& v : stack->stack.arranged) {
      if (v->identifier.empty()) continue;
      // Keeps the x the stack chose and centres the button: in a 32-point row, y = (32 - 24) / 2 =
      // 4. Separators keep the stack's frame.
      v->frame = Rect{v->frame.x, (stack->frame.height - BUTTON_SIZE.height) / 2, BUTTON_SIZE.width, BUTTON_SIZE.height};
    }
  }
}

std::optional<std::string> tb_button_at(View& toolbar, Point p) {
  auto [top, bottom] = tb_stacks(toolbar);
  for (View* stack : {top, bottom}) {
    if (!stack) continue;
    for (auto& v : stack->stack.arranged) {
      // A view the row has no room for is not shown, so it cannot be clicked either.
      if (v->hidden || v->clipped || v->identifier.empty()) continue;
      // The point is tested against the button's own 0..width and 0..height; the first hit, top
      // row first, wins.
      Point q = bkl_sys::convert_point(p, &toolbar, v.get());
      if (q.x >= 0 && q.x <= v->frame.width && q.y >= 0 && q.y <= v->frame.height) return v->identifier;
    }
  }
  return std::nullopt;
}

void tb_btn_paint(View& toolbar, std::string_view id, const NtvTheme& theme, PaintState state) {
  View* b = find_button(toolbar, id);
  if (!b) return;
  switch (state) {
    case PaintState::Normal:
      // Each state sets both background and tint, so nothing from an earlier state remains; Normal
      // matches the look build_toolbar gives.
      attr::layer_set_background_color(*b, std::nullopt);
      b->button.content_tint = attr::ns_color(theme[1]);
      break;
    case PaintState::Hovered:
      attr::layer_set_background_color(*b, attr::ns_color(theme[9]));
      b->button.content_tint = attr::ns_color(theme[0]);
      break;
    case PaintState::Active:
      attr::layer_set_background_color(*b, attr::ns_color(theme[4]));
      b->button.content_tint = attr::ns_color(theme[3]);
      break;
  }
}

double one_row_width() {
  // With 16 views and 15 gaps: 5 × 9 + 11 × 26 + 15 × 2 = 361 points, plus the left and right
  // insets.
  double w = STACK_INSETS.left + STACK_INSETS.right;
  size_t views = 0;
  for (const ButtonSpec& b : BUTTONS) {
    if (b.separator_before) w += SEPARATOR_SIZE.width, ++views;
    w += BUTTON_SIZE.width, ++views;
  }
  return w + STACK_SPACING * static_cast<double>(views - 1);
}

// A width of 370 or more still splits when one row of 361 points plus insets would not fit.
bool wants_two_rows(double editor_width) { return editor_width < TWO_ROW_WIDTH || editor_width < one_row_width(); }

Geometry geometry_for(double editor_width) {
  Geometry g;
  g.two_rows = wants_two_rows(editor_width);
  if (g.two_rows) {
    // Two rows, y counted upward: the hairline at 0, the bottom row from 1 to 33, the top row from
    // 33 to 65.
    g.height = 2 * ROW_HEIGHT + 1;
    g.top = Rect{0, ROW_HEIGHT + 1, editor_width, ROW_HEIGHT};
    g.bottom = Rect{0, 1, editor_width, ROW_HEIGHT};
  } else {
    g.height = ROW_HEIGHT + 1;
    g.top = Rect{0, 1, editor_width, ROW_HEIGHT};
    // One row of 33 points; the bottom stack shares the top's frame but is emptied and hidden by
    // tb_sync_rows.
    g.bottom = Rect{0, 1, editor_width, ROW_HEIGHT};
  }
  return g;
}

void apply_geometry(View& toolbar, Point origin, double editor_width, bool& rows_flag) {
  const Geometry g = geometry_for(editor_width);
  // Frames are set before syncing and clamping, so the recentring uses the new row heights.
  toolbar.frame = Rect{origin.x, origin.y, editor_width, g.height};
  if (View* hairline = hairline_of(toolbar)) hairline->frame = Rect{0, 0, editor_width, 1};
  auto [top, bottom] = tb_stacks(toolbar);
  if (top) top->frame = g.top;
  if (bottom) bottom->frame = g.bottom;
  tb_sync_rows(top, bottom, g.two_rows, rows_flag);
  tb_clamp_rows(toolbar);
}

void tb_geom_dump(View& toolbar) {
  bkl_sys::layout_subtree_if_needed(toolbar);
  tb_clamp_rows(toolbar);
  const Rect b = bkl_sys::bounds(toolbar);
  const double win_w = toolbar.window ? toolbar.window->frame.width : 0.0;
  bkl_core::trace::asked("[ntv] tbgeom enter tb={:.1f}x{:.1f} frame_o=({:.1f},{:.1f}) win_w={:.1f}\n", b.width, b.height,
             toolbar.frame.x, toolbar.frame.y, win_w);
  auto [top, bottom] = tb_stacks(toolbar);
  const std::pair<View*, std::string_view> stacks[] = {{top, "top"}, {bottom, "bottom"}};
  for (const auto& [stack, name] : stacks) {
    if (!stack) continue;
    const Rect f = stack->frame;
    bkl_core::trace::asked("[ntv] tbgeom stack {} origin=({:.1f},{:.1f}) size={:.1f}x{:.1f}\n", name, f.x, f.y, f.width, f.height);
    for (const auto& v : stack->stack.arranged) {
      // Views without an identifier print as "sep", and their first subview is the bar
      // make_separator added.
      const std::string id = v->identifier.empty() ? std::string("sep") : v->identifier;
      const Rect vf = v->frame;
      bkl_core::trace::asked("[ntv] tbgeom btn {} x={:.1f} y={:.1f} w={:.1f} h={:.1f}\n", id, vf.x, vf.y, vf.width, vf.height);
      if (id == "sep" && !v->subviews.empty()) {
        const Rect bar = v->subviews.front()->frame;
        bkl_core::trace::asked("[ntv] tbgeom sepbar x={:.1f} w={:.1f}\n", bar.x, bar.width);
      }
    }
  }
}

std::optional<Point> tb_button_center_in_window(View& toolbar, std::string_view id) {
  auto [top, bottom] = tb_stacks(toolbar);
  (void)bottom;
  if (!top) return std::nullopt;
  for (const auto& v : top->stack.arranged) {
    if (v->identifier != id) continue;
    const Point c{v->frame.x + v->frame.width / 2, v->frame.y + v->frame.height / 2};
    const Point in_toolbar = bkl_sys::convert_point(c, top, &toolbar);
    return bkl_sys::convert_point(in_toolbar, &toolbar, nullptr);
  }
  return std::nullopt;
}

}  // namespace bkl_platform_mac::ntv::toolbar

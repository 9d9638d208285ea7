/*
 * Draws each icon as stroked polylines on a 24 by 24 grid that grid maps onto the caller's
 * rectangle, so icons scale with it and their line width follows stroke_width. Straight parts are
 * point lists. Rounded parts come from svg_arc, which turns an SVG-style relative arc into points,
 * or from Path::angles and circle, which sample a circle at fixed angles. Path gathers such points
 * in order and hands them to the painter as a single line.
 */
#include "bkl_ui/look/icons.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace bkl_ui::icons {

namespace {

using bkl_gui::Stroke;

constexpr double PI = std::numbers::pi;

// A polyline under construction in grid coordinates; arcs append mapped points directly.
struct Path {
  // Held by reference, so a Path must not outlive the rectangle. An arc starts at the current grid
  // point and appends no point for it, so a to() must come before the first arc.
  const Rect& r;
  std::vector<Pos2> pts{};
  float x{0}, y{0};  // the current grid point

  Path& to(float gx, float gy) {
    pts.push_back(grid(r, gx, gy));
    x = gx;
    y = gy;
    return *this;
  }
  // Moves the current point by (dx, dy) along the arc; the offset is relative, as in an SVG "a"
  // command.
  Path& arc(float radius, bool sweep, float dx, float dy) {
    svg_arc(r, sweep, pts, x, y, radius, radius, dx, dy);
    x += dx;
    y += dy;
    return *this;
  }
  // Points of a circle of the grid at fixed angles (degrees, y downward).
  Path& angles(float cx, float cy, float radius, int from_deg, int to_deg, int step) {
    // The end angle is included when the step lands on it: 9 to 90 by 9 gives 10 points. With y
    // downward, 90 degrees is the bottom of the circle.
    for (int a = from_deg; a <= to_deg; a += step) {
      double t = a * PI / 180.0;
      to(float(cx + radius * std::cos(t)), float(cy + radius * std::sin(t)));
    }
    return *this;
  }
};

void segment(const Painter& p, const Rect& r, Color32 c, float x1, float y1, float x2, float y2) {
  p.line_segment(grid(r, x1, y1), grid(r, x2, y2), Stroke{stroke_width(r), c});
}

void polyline(const Painter& p, const Rect& r, Color32 c, std::initializer_list<std::pair<float, float>> pts) {
  std::vector<Pos2> v;
  v.reserve(pts.size());
  for (auto [x, y] : pts) v.push_back(grid(r, x, y));
  p.line(std::move(v), Stroke{stroke_width(r), c});
}

// The points are moved out, so each Path is drawn once.
void draw(const Painter& p, const Rect& r, Color32 c, Path& path) {
  p.line(std::move(path.pts), Stroke{stroke_width(r), c});
}

}  // namespace

float stroke_width(const Rect& r) {
  // A 16 px side gives 1.5; 24 px gives 2.25, clamped to 2.0; 10 px gives 0.94, raised to 1.1.
  return std::clamp(std::min(r.width(), r.height()) * 1.5f / 16.0f, 1.1f, 2.0f);
}

Pos2 grid(const Rect& r, float gx, float gy) {
  // On a 48-wide rectangle starting at x = 100, grid x 12 maps to 100 + 48 x 12 / 24 = 124.
  return {r.min.x + r.width() * gx / 24.0f, r.min.y + r.height() * gy / 24.0f};
}

void circle(const Painter& p, const Rect& r, Color32 color, float cx, float cy, float radius, float width) {
  std::vector<Pos2> v;
  v.reserve(21);
  for (int i = 0; i <= 20; ++i) {
    // The last point uses angle 0 rather than 360, so the outline closes on exactly the first
    // point, free of rounding in cos and sin.
    double t = (i == 20 ? 0 : i * 18) * PI / 180.0;
    v.push_back(grid(r, float(cx + radius * std::cos(t)), float(cy + radius * std::sin(t))));
  }
  p.line(std::move(v), Stroke{width, color});
}

void svg_arc(const Rect& r, bool sweep, std::vector<Pos2>& pts, float sx, float sy, float rx_in, float ry_in,
             float dx, float dy) {
  double rx = std::abs(double(rx_in)), ry = std::abs(double(ry_in));
  // The start relative to the chord's midpoint; with no rotation this is half the negated offset.
  double x1 = -dx / 2.0, y1 = -dy / 2.0;
  double lambda = (x1 * x1) / (rx * rx) + (y1 * y1) / (ry * ry);
  // Radii too small to span the chord are scaled up by sqrt(lambda) so the ellipse just reaches;
  // num then comes out at about zero and the centre sits on the midpoint.
  if (lambda > 1) {
    rx *= std::sqrt(lambda);
    ry *= std::sqrt(lambda);
  }
  double num = rx * rx * ry * ry - rx * rx * y1 * y1 - ry * ry * x1 * x1;
  double den = rx * rx * y1 * y1 + ry * ry * x1 * x1;
  // The max guards against num turning slightly negative from rounding; den is zero only when the
  // arc has no length.
  double k = den > 0 ? std::sqrt(std::max(0.0, num / den)) : 0.0;
  // The sweep flag picks which side of the chord the centre lies on, mirroring it for the other
  // direction.
  if (!sweep) k = -k;
  double cx = k * rx * y1 / ry + (sx + dx / 2.0);
  double cy = -k * ry * x1 / rx + (sy + dy / 2.0);
  double t1 = std::atan2((sy - cy) / ry, (sx - cx) / rx);
  double dt = std::atan2((sy + dy - cy) / ry, (sx + dx - cx) / rx) - t1;
  // dt is forced positive for a sweep arc and negative otherwise, so the points run in the
  // requested direction.
  if (sweep && dt < 0) dt += 2 * PI;
  if (!sweep && dt > 0) dt -= 2 * PI;
  // Ten points per started quarter turn, so a semicircle (dt = pi) gets 20.
  int n = 10 * std::max(1, int(std::ceil(std::abs(dt) / (PI / 2))));
  // Starts at i = 1 because the caller's list already holds the start point.
  for (int i = 1; i <= n; ++i) {
    double t = t1 + dt * i / n;
    pts.push_back(grid(r, float(cx + rx * std::cos(t)), float(cy + ry * std::sin(t))));
  }
}

void pin(const Painter& p, const Rect& r, Color32 c) {
  segment(p, r, c, 12, 17, 12, 22);
  Path path{r};
  path.to(9, 10.76f).arc(2, true, -1.11f, 1.79f).to(6.11f, 13.45f).arc(2, false, -1.11f, 1.79f).to(5, 16);
  path.arc(1, false, 1, 1).to(18, 17).arc(1, false, 1, -1).to(19, 15.24f).arc(2, false, -1.11f, -1.79f);
  // Worked case, arc(2, false, 0, -4) from (16, 6): the chord of 4 equals the diameter, so lambda
  // is 1 and num is 0. The centre is (16, 4), and a 20-point half circle reaches (16, 2).
  path.to(16.11f, 12.55f).arc(2, true, -1.11f, -1.79f).to(15, 6).to(16, 6).arc(2, false, 0, -4).to(8, 2);
  path.arc(2, false, 0, 4).to(9, 6).to(9, 10.76f);
  draw(p, r, c, path);
}

void zap(const Painter& p, const Rect& r, Color32 c) {
  polyline(p, r, c, {{13, 2}, {3, 14}, {12, 14}, {11, 22}, {21, 12}, {12, 12}, {13, 2}});
}

void plus(const Painter& p, const Rect& r, Color32 c) {
  segment(p, r, c, 12, 5, 12, 19);
  segment(p, r, c, 5, 12, 19, 12);
}

void alert(const Painter& p, const Rect& r, Color32 c) {
  Path path{r};
  path.to(21.73f, 18).to(13.73f, 4).arc(2, false, -3.48f, 0).to(2.25f, 18).arc(2, false, 1.75f, 3).to(20, 21);
  path.arc(2, false, 1.73f, -3);
  draw(p, r, c, path);
  segment(p, r, c, 12, 9, 12, 13);
  // The dot's radius is half the stroke width, so its diameter matches the lines.
  p.circle_filled(grid(r, 12, 17), stroke_width(r) / 2, c);
}

void check(const Painter& p, const Rect& r, Color32 c) { polyline(p, r, c, {{20, 6}, {9, 17}, {4, 12}}); }

void clock(const Painter& p, const Rect& r, Color32 c) {
  circle(p, r, c, 12, 12, 10, stroke_width(r));
  polyline(p, r, c, {{12, 6}, {12, 12}, {16, 14}});
}

void close(const Painter& p, const Rect& r, Color32 c) {
  segment(p, r, c, 18, 6, 6, 18);
  segment(p, r, c, 6, 6, 18, 18);
}

void trash(const Painter& p, const Rect& r, Color32 c) {
  Path body{r};
  // Each angles() call rounds a bottom corner with a radius-2 arc sampled every 9 degrees.
  body.to(19, 6).angles(17, 20, 2, 9, 90, 9).to(7, 22).angles(7, 20, 2, 99, 180, 9).to(5, 6);
  draw(p, r, c, body);
  segment(p, r, c, 3, 6, 21, 6);
  Path handle{r};
  handle.to(8, 6).to(8, 4).arc(2, true, 2, -2).to(14, 2).arc(2, true, 2, 2).to(16, 6);
  draw(p, r, c, handle);
}

void layers(const Painter& p, const Rect& r, Color32 c) {
  polyline(p, r, c, {{12, 2}, {22, 7}, {12, 12}, {2, 7}, {12, 2}});
  polyline(p, r, c, {{2, 12}, {12, 17}, {22, 12}});
  polyline(p, r, c, {{2, 17}, {12, 22}, {22, 17}});
}

void repeat(const Painter& p, const Rect& r, Color32 c) {
  polyline(p, r, c, {{17, 2}, {21, 6}, {17, 10}});
  Path top{r};
  top.to(3, 11).to(3, 10).arc(4, true, 4, -4).to(21, 6);
  draw(p, r, c, top);
  polyline(p, r, c, {{7, 22}, {3, 18}, {7, 14}});
  Path bottom{r};
  bottom.to(21, 13).to(21, 14).arc(4, true, -4, 4).to(3, 18);
  draw(p, r, c, bottom);
}

void search(const Painter& p, const Rect& r, Color32 c) {
  circle(p, r, c, 11, 11, 8, stroke_width(r));
  segment(p, r, c, 16.7f, 16.7f, 21, 21);
}

void chev_up(const Painter& p, const Rect& r, Color32 c) { polyline(p, r, c, {{18, 15}, {12, 9}, {6, 15}}); }

void chev_down(const Painter& p, const Rect& r, Color32 c) { polyline(p, r, c, {{6, 9}, {12, 15}, {18, 9}}); }

}  // namespace bkl_ui::icons

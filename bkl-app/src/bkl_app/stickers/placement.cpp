/*
 * Turns the screens' geometry into usable rectangles measured from the top of the primary screen,
 * and chooses where stickers go inside them. `usable_areas` flips the native bottom-up
 * coordinates. `area_at` picks the area under a point. `cascade_pos` scans cascade slots against
 * open stickers and against stickers kept above. `reachable` and `brought_back` pull a frame whose
 * title band lies on no area into the nearest area, and `clear_of` steps it further in, off the
 * other stickers. `shown_size` cuts a saved size to the largest area. None of these functions
 * keeps state between calls: everything arrives as arguments.
 */
#include "bkl_app/stickers/placement.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace bkl_app::placement {

using bkl_gui::Pos2;
using bkl_gui::Rect;
using bkl_gui::Vec2;

std::vector<Rect> usable_areas(const std::vector<bkl_sys::system::ScreenGeom>& screens) {
  std::vector<Rect> out;
  if (screens.empty()) return out;
  // Native coordinates grow upwards from the primary screen's bottom edge.
  const double H = screens.front().frame.h;
  for (const auto& s : screens) {
    // A screen reporting an empty visible rect falls back to its whole frame, and one whose frame
    // is empty too is skipped.
    const auto& v = s.visible.w > 0 && s.visible.h > 0 ? s.visible : s.frame;
    if (v.w <= 0 || v.h <= 0) continue;
    out.push_back(Rect::from_min_size({float(v.x), float(H - (v.y + v.h))}, {float(v.w), float(v.h)}));
  }
  return out;
}

std::optional<Rect> area_at(const std::vector<Rect>& areas, std::optional<Pos2> p) {
  if (areas.empty()) return std::nullopt;
  if (p) {
    for (const auto& a : areas) {
      if (a.contains(*p)) return a;
    }
  }
  // With no point, or a point that lies on no area, the first area is used; when the areas come
  // from usable_areas, that is the primary screen.
  return areas.front();
}

Pos2 cascade_pos(const std::vector<bkl_ui::sticker_window::StickerFrame>& open, Vec2 size, std::optional<Rect> area,
                 const std::vector<Rect>& above) {
  const Pos2 corner = area ? area->min : Pos2{0, 0};
  auto slot = [&](Pos2 origin, int i) {
    // Slots run diagonally in rows of eight, each row 20 points lower. For example, i=0 gives
    // (60,60), i=7 gives (242,242) and i=8 gives (60,80), all offset from the origin.
    const int x = 60 + 26 * (i % 8);
    const int y = x + 20 * (i / 8);
    return Pos2{origin.x + float(x), origin.y + float(y)};
  };
  // The cascade from the area's corner first, then from beside each sticker kept above: its
  // first slot ABOVE_GAP right of it (at the corner's height), or below it (at the corner's left).
  std::vector<Pos2> origins{corner};
  for (const Rect& a : above) {
    // Subtracting 60 cancels the slot's own offset, so slot 0 of this origin starts ABOVE_GAP
    // right of the kept-above sticker (or below it, for the second origin).
    origins.push_back({a.max.x + ABOVE_GAP - 60, corner.y});
    origins.push_back({corner.x, a.max.y + ABOVE_GAP - 60});
  }
  auto covered = [&](const Rect& r) {
    float sum = 0;
    for (const Rect& a : above) {
      const float w = std::min(r.max.x, a.max.x) - std::max(r.min.x, a.min.x);
      const float h = std::min(r.max.y, a.max.y) - std::max(r.min.y, a.min.y);
      if (w > 0 && h > 0) sum += w * h;
    }
    return sum;
  };
  std::optional<Pos2> best;
  float best_covered = std::numeric_limits<float>::infinity();
  // Starting at infinity makes the first fitting slot the best one. Starting with taken=true lets
  // a free slot of equal coverage displace it.
  bool best_taken = true;
  for (const Pos2 origin : origins) {
    for (int i = 0; i < 64; ++i) {
      const Pos2 p = slot(origin, i);
      const Rect r = Rect::from_min_size(p, size);
      // With an area, a slot whose rectangle leaves the area is skipped. If every slot is skipped,
      // best stays empty and slot(corner, 0) is returned.
      if (area && (r.min.x < area->min.x || r.min.y < area->min.y || r.max.x > area->max.x || r.max.y > area->max.y)) {
        continue;
      }
      const bool taken = std::any_of(open.begin(), open.end(), [&](const auto& f) {
        // A slot is held when an open sticker's corner lies within NEAR_SLOT of it on both axes,
        // or, with an area, when an open sticker wholly contains the new rectangle.
        if (std::abs(f.pos.x - p.x) <= NEAR_SLOT && std::abs(f.pos.y - p.y) <= NEAR_SLOT) return true;
        if (!area) return false;
        const Rect o = Rect::from_min_size(f.pos, f.size);
        return o.min.x <= r.min.x && o.min.y <= r.min.y && r.max.x <= o.max.x && r.max.y <= o.max.y;
      });
      const float c = covered(r);
      // The first free, uncovered slot wins at once, so the whole cascade from the corner is tried
      // before the cascades beside the kept-above stickers.
      if (c == 0 && !taken) return p;
      // The strict less-than keeps the earliest slot on ties; an equal coverage replaces the best
      // only when the best is held and this slot is free.
      if (c < best_covered || (c == best_covered && best_taken && !taken)) {
        best = p;
        best_covered = c;
        best_taken = taken;
      }
    }
  }
  return best ? *best : slot(corner, 0);
}

bool reachable(const Rect& frame, const std::vector<Rect>& areas) {
  const Rect band = Rect::from_min_size(frame.min, {frame.width(), TITLE_BAND});
  return std::any_of(areas.begin(), areas.end(), [&](const Rect& a) {
    const float across = std::min(band.max.x, a.max.x) - std::max(band.min.x, a.min.x);
    // The band needs GRAB_W across, or its own width when narrower: a frame 30 wide needs only 30.
    // It must also lie wholly inside the area vertically.
    return across >= std::min(GRAB_W, band.width()) && band.min.y >= a.min.y && band.max.y <= a.max.y;
  });
}

Pos2 brought_back(Pos2 pos, Vec2 size, const std::vector<Rect>& areas) {
  const Rect frame = Rect::from_min_size(pos, size);
  if (areas.empty() || reachable(frame, areas)) return pos;
  // The nearest area: the least distance from the frame's corner to the area.
  const Rect* best = nullptr;
  float best_d = std::numeric_limits<float>::infinity();
  for (const auto& a : areas) {
    // dx is 0 while the corner's x lies within the area's span, and otherwise the distance to the
    // nearer edge; only the corner is measured, not the whole frame.
    const float dx = std::max({a.min.x - frame.min.x, 0.0f, frame.min.x - a.max.x});
    const float dy = std::max({a.min.y - frame.min.y, 0.0f, frame.min.y - a.max.y});
    const float d = std::hypot(dx, dy);
    if (d < best_d) {
      best_d = d;
      best = &a;
    }
  }
  const Rect& a = *best;
  // The max keeps the upper bound at or above the lower one, so a sticker wider than the area gets
  // its left edge on the area's left. For example, area 0..800 and width 1000 give max(0, -200) =
  // 0.
  const float x = std::clamp(pos.x, a.min.x, std::max(a.min.x, a.max.x - size.x));
  const float y = std::clamp(pos.y, a.min.y, std::max(a.min.y, a.max.y - size.y));
  return {x, y};
}

Pos2 clear_of(Pos2 pos, Vec2 size, const Rect& area, const std::vector<Rect>& others) {
  auto overlaps = [&](Pos2 p) {
    const Rect r = Rect::from_min_size(p, size);
    return std::any_of(others.begin(), others.end(), [&](const Rect& o) {
      return std::min(r.max.x, o.max.x) > std::max(r.min.x, o.min.x) &&
             std::min(r.max.y, o.max.y) > std::max(r.min.y, o.min.y);
    });
  };
  auto near = [&](Pos2 p) {
    return std::any_of(others.begin(), others.end(), [&](const Rect& o) {
      return std::abs(o.min.x - p.x) <= NEAR_SLOT && std::abs(o.min.y - p.y) <= NEAR_SLOT;
    });
  };
  // Towards the middle of the area: away from the edge the sticker was brought to.
  const float step = 26;
  // Each axis steps 26 toward the area's centre: a sticker whose centre lies right of the middle
  // steps left.
  const Vec2 dir{pos.x + size.x / 2 > area.center().x ? -step : step,
                 pos.y + size.y / 2 > area.center().y ? -step : step};
  std::vector<Pos2> steps{pos};
  for (int i = 0; i < 64; ++i) {
    const Pos2 p = steps.back();
    const Pos2 next{std::clamp(p.x + dir.x, area.min.x, std::max(area.min.x, area.max.x - size.x)),
                    std::clamp(p.y + dir.y, area.min.y, std::max(area.min.y, area.max.y - size.y))};
    // The walk stops when clamping leaves both coordinates unchanged, or after 64 steps, so at
    // most 65 places are tried.
    if (next == p) break;
    steps.push_back(next);
  }
  for (const Pos2 p : steps) {
    if (!overlaps(p)) return p;
  }
  // This second pass runs only when every step overlaps another sticker.
  for (const Pos2 p : steps) {
    if (!near(p)) return p;
  }
  return pos;
}

Vec2 shown_size(Vec2 size, const std::vector<Rect>& areas) {
  if (areas.empty()) return size;
  float w = 0, h = 0;
  for (const auto& a : areas) {
    w = std::max(w, a.width());
    h = std::max(h, a.height());
  }
  const auto side = [](float v, float fallback, float most) {
    // w and h are the largest width and the largest height over all areas, possibly from different
    // screens, so the cut size may fit no single screen.
    if (!std::isfinite(v) || v <= 0) v = fallback;
    return std::min(v, most);
  };
  return {side(size.x, bkl_ui::sticker_window::NEW_SIZE.x, w), side(size.y, bkl_ui::sticker_window::NEW_SIZE.y, h)};
}

}  // namespace bkl_app::placement

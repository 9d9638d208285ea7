#include "draw.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "glyph_cache.hpp"

namespace bkl_gui::native {
namespace {

template <class... F>
struct Overload : F... {
  using F::operator()...;
};

constexpr float PI = 3.14159265358979f;

ImU32 im_color(Color32 c) {
  auto u = c.to_unmultiplied();
  return IM_COL32(u[0], u[1], u[2], u[3]);
}

ImVec2 im(Pos2 p) { return {p.x, p.y}; }

// A rounded rectangle as the current path, each corner with its own radius.
void path_rect(ImDrawList& dl, const Rect& r, CornerRadius cr) {
  float lim = std::max(0.0f, std::min(r.width(), r.height()) / 2);
  auto c = [lim](float v) { return std::clamp(v, 0.0f, lim); };
  float nw = c(cr.nw), ne = c(cr.ne), se = c(cr.se), sw = c(cr.sw);
  auto corner = [&](float rad, ImVec2 corner_pt, ImVec2 centre, float a0) {
    if (rad <= 0) {
      dl.PathLineTo(corner_pt);
    } else {
      dl.PathArcTo(centre, rad, a0, a0 + PI / 2);
    }
  };
  corner(nw, {r.min.x, r.min.y}, {r.min.x + nw, r.min.y + nw}, PI);
  corner(ne, {r.max.x, r.min.y}, {r.max.x - ne, r.min.y + ne}, 1.5f * PI);
  corner(se, {r.max.x, r.max.y}, {r.max.x - se, r.max.y - se}, 0);
  corner(sw, {r.min.x, r.max.y}, {r.min.x + sw, r.max.y - sw}, 0.5f * PI);
}

CornerRadius grow(CornerRadius c, float d) {
  auto g = [d](float v) { return v > 0 ? std::max(0.0f, v + d) : 0.0f; };
  return {g(c.nw), g(c.ne), g(c.sw), g(c.se)};
}

// Only what can show is drawn: rows above or below the clip and glyphs left or right of it are
// skipped, and the scissor cuts the rest. So a line of any length costs the vertices of the
// glyphs in view, and one long line can never overflow a draw list's 16-bit indices.
void draw_text(ImDrawList& dl, const TextShape& t, GlyphCache& glyphs, const Rect& clip) {
  const Galley& g = *t.galley;
  const FontId& font = g.job.font;
  if (!glyphs.can_draw(font)) return;
  const ImU32 col = im_color(t.color);
  // Colour glyphs keep their own colours and take only the text's opacity.
  const ImU32 picture = (col & IM_COL32_A_MASK) | (IM_COL32_WHITE & ~IM_COL32_A_MASK);
  int page = -1;
  for (const Row& row : g.rows) {
    const float top = t.pos.y + row.rect.top();
    const float slack = row.rect.height();
    if (top - slack > clip.max.y || top + row.rect.height() + slack < clip.min.y) continue;
    // Glyphs run left to right: the first one in view is found by halving, and the walk ends
    // at the first one past the clip's right edge.
    const auto first = std::partition_point(row.glyphs.begin(), row.glyphs.end(), [&](const Glyph& gl) {
      return t.pos.x + gl.x + gl.width + slack < clip.min.x;
    });
    for (auto it = first; it != row.glyphs.end(); ++it) {
      const Glyph& gl = *it;
      if (t.pos.x + gl.x - slack > clip.max.x) break;
      if (!gl.visible) continue;
      DrawnGlyph d = glyphs.glyph(font, gl.ch);
      if (d.page < 0) continue;
      if (d.page != page) {
        if (page >= 0) dl.PopTextureID();
        dl.PushTextureID(reinterpret_cast<ImTextureID>(uintptr_t(glyphs.pages()[size_t(d.page)].texture)));
        page = d.page;
      }
      const float x = t.pos.x + gl.x;
      const ImU32 c = d.colour ? picture : col;
      dl.PrimReserve(6, 4);
      if (g.job.shear == 0) {
        dl.PrimRectUV({x + d.x0, top + d.y0}, {x + d.x1, top + d.y1}, {d.u0, d.v0}, {d.u1, d.v1}, c);
      } else {
        // Slanted: each corner moves right by the shear times its height above the baseline.
        const float base = top + g.metrics.ascent;
        const float y0 = top + d.y0, y1 = top + d.y1;
        const float s0 = g.job.shear * (base - y0), s1 = g.job.shear * (base - y1);
        dl.PrimQuadUV({x + d.x0 + s0, y0}, {x + d.x1 + s0, y0}, {x + d.x1 + s1, y1}, {x + d.x0 + s1, y1}, {d.u0, d.v0},
                      {d.u1, d.v0}, {d.u1, d.v1}, {d.u0, d.v1}, c);
      }
    }
  }
  if (page >= 0) dl.PopTextureID();
}

}  // namespace

void configure_imgui_io(ImGuiIO& io) {
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  io.ConfigFlags |= ImGuiConfigFlags_NoMouseCursorChange;
  // The renderer honours each command's vertex offset, so ImGui starts a new run of 16-bit
  // indices whenever a window's list passes 65536 vertices: a window full of small text is drawn
  // in parts instead of tripping ImGui's index assertion.
  io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
}

const ImageShape* image_of_texture(uint64_t texture_id) {
  if ((texture_id & 1u) == 0) return nullptr;
  return reinterpret_cast<const ImageShape*>(uintptr_t(texture_id & ~uint64_t(1)));
}

std::unique_ptr<ImFontAtlas> make_shape_atlas() {
  static const ImWchar SPACE_ONLY[] = {0x20, 0x20, 0};
  auto atlas = std::make_unique<ImFontAtlas>();
  atlas->Flags |= ImFontAtlasFlags_NoMouseCursors;
  ImFontConfig cfg;
  cfg.GlyphRanges = SPACE_ONLY;
  atlas->AddFontDefault(&cfg);
  atlas->Build();
  return atlas;
}

void draw_shapes(const ShapeList& shapes, ImDrawList& dl, GlyphCache& glyphs, Vec2 display_size) {
  const Rect screen = Rect::from_min_size({0, 0}, display_size);
  bool pushed = false;
  Rect current{};
  for (const ClippedShape& cs : shapes) {
    Rect clip = cs.clip.intersect(screen);
    if (!clip.is_positive()) continue;
    if (!pushed || clip != current) {
      if (pushed) dl.PopClipRect();
      dl.PushClipRect(im(clip.min), im(clip.max), false);
      pushed = true;
      current = clip;
    }
    std::visit(Overload{
                   [&](const RectShape& s) {
                     if (!s.fill.is_transparent()) {
                       path_rect(dl, s.rect, s.radius);
                       dl.PathFillConvex(im_color(s.fill));
                     }
                     if (!s.stroke.is_empty()) {
                       float w = s.stroke.width;
                       float d = s.stroke_kind == StrokeKind::Inside ? -w / 2 : s.stroke_kind == StrokeKind::Outside ? w / 2 : 0;
                       path_rect(dl, s.rect.expand(d), grow(s.radius, d));
                       dl.PathStroke(im_color(s.stroke.color), ImDrawFlags_Closed, w);
                     }
                   },
                   [&](const SegmentShape& s) { dl.AddLine(im(s.a), im(s.b), im_color(s.stroke.color), s.stroke.width); },
                   [&](const PathShape& s) {
                     std::vector<ImVec2> pts;
                     pts.reserve(s.points.size());
                     for (Pos2 p : s.points) pts.push_back(im(p));
                     if (s.closed && !s.fill.is_transparent()) {
                       dl.AddConvexPolyFilled(pts.data(), int(pts.size()), im_color(s.fill));
                     }
                     if (!s.stroke.is_empty()) {
                       dl.AddPolyline(pts.data(), int(pts.size()), im_color(s.stroke.color),
                                      s.closed ? ImDrawFlags_Closed : ImDrawFlags_None, s.stroke.width);
                     }
                   },
                   [&](const CircleShape& s) {
                     if (!s.fill.is_transparent()) dl.AddCircleFilled(im(s.center), s.radius, im_color(s.fill));
                     if (!s.stroke.is_empty()) {
                       dl.AddCircle(im(s.center), s.radius, im_color(s.stroke.color), 0, s.stroke.width);
                     }
                   },
                   [&](const TextShape& s) {
                     if (s.galley) draw_text(dl, s, glyphs, clip);
                   },
                   [&](const ImageShape& s) {
                     dl.PushTextureID(reinterpret_cast<ImTextureID>(reinterpret_cast<uintptr_t>(&s) | 1u));
                     dl.PrimReserve(6, 4);
                     dl.PrimRectUV(im(s.rect.min), im(s.rect.max), {0, 0}, {1, 1}, im_color(s.tint));
                     dl.PopTextureID();
                   },
               },
               cs.shape);
  }
  if (pushed) dl.PopClipRect();
}

}  // namespace bkl_gui::native

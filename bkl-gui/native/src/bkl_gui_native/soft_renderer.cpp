/*
 * Rasterises Dear ImGui draw data on the CPU into a 32-bit ARGB buffer. render clears the target,
 * then for each command resolves its texture (the shape atlas, an image shape or a glyph page),
 * cuts its clip to whole pixels and walks its indices. Six indices forming a one-colour
 * axis-aligned quad go to try_rect's direct fill; every other triple goes to the edge-function
 * triangle filler. Both end in blend or blend_premul. upload_shape_atlas must run before render
 * for atlas commands to find their pixels.
 */
#include "soft_renderer.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "draw.hpp"
#include "glyph_cache.hpp"

namespace bkl_gui::native {
namespace {

// The id the atlas is tagged with; texture_of checks it first, so an image or page carrying the
// same id would be shadowed.
constexpr uint64_t SHAPE_TEXTURE = 2;

struct Premul {
  float r, g, b, a;  // 0..255, colour already weighted by alpha
};

struct Texture {
  const unsigned char* pixels{nullptr};
  int w{0}, h{0};
  bool rgba{false};  // four bytes a texel, else one byte of coverage
  bool premultiplied{false};

  Premul texel(int x, int y) const {
    // Only for rgba textures: four bytes per texel, w texels per row, no row padding.
    const unsigned char* p = pixels + (size_t(y) * size_t(w) + size_t(x)) * 4;
    if (premultiplied) return {float(p[0]), float(p[1]), float(p[2]), float(p[3])};
    // Straight texels are weighted here, so (200, 100, 0, 128) becomes about (100.4, 50.2, 0, 128)
    // before filtering.
    const float k = float(p[3]) / 255.0f;
    return {float(p[0]) * k, float(p[1]) * k, float(p[2]) * k, float(p[3])};
  }

  // The four texels around normalised (u, v), edges clamped, and the weights between them.
  struct Footprint {
    int x0, y0, x1, y1;
    float ax, ay;
    float mix(float a, float b, float c, float d) const {
      const float top = a + (b - a) * ax, bottom = c + (d - c) * ax;
      return top + (bottom - top) * ay;
    }
  };
  Footprint footprint(float u, float v) const {
    // The half-texel shift puts texel centres on whole coordinates: with w = 4, u = 0.5 gives x =
    // 1.5, so texels 1 and 2 mix equally.
    const float x = u * float(w) - 0.5f, y = v * float(h) - 0.5f;
    const float fx0 = std::floor(x), fy0 = std::floor(y);
    const int x0 = int(fx0), y0 = int(fy0);
    // Clamping repeats the edge texel rather than reading outside: at u = 0, x is -0.5 and both x0
    // and x1 clamp to 0.
    return {std::clamp(x0, 0, w - 1), std::clamp(y0, 0, h - 1), std::clamp(x0 + 1, 0, w - 1),
            std::clamp(y0 + 1, 0, h - 1), x - fx0, y - fy0};
  }

  // A colour texel at normalised (u, v), bilinear over premultiplied values (so transparent
  // texels do not darken their neighbours).
  Premul sample_rgba(float u, float v) const {
    const Footprint f = footprint(u, v);
    const Premul a = texel(f.x0, f.y0), b = texel(f.x1, f.y0), c = texel(f.x0, f.y1), d = texel(f.x1, f.y1);
    return {f.mix(a.r, b.r, c.r, d.r), f.mix(a.g, b.g, c.g, d.g), f.mix(a.b, b.b, c.b, d.b),
            f.mix(a.a, b.a, c.a, d.a)};
  }

  // Coverage at normalised (u, v), bilinear, in 0..255.
  float sample(float u, float v) const {
    const Footprint f = footprint(u, v);
    // Coverage textures hold one byte per texel, so rows lie w bytes apart.
    const unsigned char* r0 = pixels + size_t(f.y0) * size_t(w);
    const unsigned char* r1 = pixels + size_t(f.y1) * size_t(w);
    return f.mix(float(r0[f.x0]), float(r0[f.x1]), float(r1[f.x0]), float(r1[f.x1]));
  }
};

struct Rgba {
  float r, g, b, a;  // straight colour, 0..255
};

// Red comes from the low byte and alpha from the high byte, the order of ImGui's default packed
// colours.
Rgba unpack(ImU32 c) {
  return {float(c & 0xFF), float((c >> 8) & 0xFF), float((c >> 16) & 0xFF), float(c >> 24)};
}

// Source over destination, both premultiplied in the result: colour weighted by alpha, alpha
// accumulating, so a pixel drawn over transparent black keeps the coverage it was given.
inline void blend(uint32_t& dst, float r, float g, float b, float a) {
  // Alpha that rounds to zero leaves the pixel as it was; from 254.5 upwards the source counts as
  // opaque and is written straight over.
  if (a <= 0.5f) return;
  if (a >= 254.5f) {
    dst = 0xFF000000u | (uint32_t(r + 0.5f) << 16) | (uint32_t(g + 0.5f) << 8) | uint32_t(b + 0.5f);
    return;
  }
  const float k = a / 255.0f, inv = 1.0f - k;
  const float da = float(dst >> 24), dr = float((dst >> 16) & 0xFF), dg = float((dst >> 8) & 0xFF),
              db = float(dst & 0xFF);
  auto ch = [](float v) { return uint32_t(std::min(255.0f, v + 0.5f)); };
  // Red (255, 0, 0) at alpha 128 over opaque white gives alpha 255 (after the clamp), red 255, and
  // green and blue 127.
  dst = (ch(a + da * inv) << 24) | (ch(r * k + dr * inv) << 16) | (ch(g * k + dg * inv) << 8) | ch(b * k + db * inv);
}

inline void blend_premul(uint32_t& dst, const Premul& s) {
  if (s.a <= 0.5f) return;
  // The source is already weighted, so only the destination is scaled.
  const float inv = 1.0f - s.a / 255.0f;
  const float da = float(dst >> 24), dr = float((dst >> 16) & 0xFF), dg = float((dst >> 8) & 0xFF),
              db = float(dst & 0xFF);
  auto ch = [](float v) { return uint32_t(std::clamp(v + 0.5f, 0.0f, 255.0f)); };
  dst = (ch(s.a + da * inv) << 24) | (ch(s.r + dr * inv) << 16) | (ch(s.g + dg * inv) << 8) | ch(s.b + db * inv);
}

// One pixel of a textured primitive: coverage textures scale the colour's alpha, colour
// textures are tinted by it.
inline void shade(uint32_t& dst, const Texture& tex, float u, float v, const Rgba& c) {
  if (!tex.rgba) {
    // Sampled coverage scales the vertex alpha: alpha 200 at coverage 128 gives about 100.
    blend(dst, c.r, c.g, c.b, std::max(0.0f, c.a * tex.sample(u, v) / 255.0f));
    return;
  }
  const Premul t = tex.sample_rgba(u, v);
  const float k = c.a / 255.0f;
  // Texel and vertex colour multiply per channel, then everything is scaled by the vertex alpha;
  // an opaque white vertex leaves the texel unchanged.
  blend_premul(dst, {t.r * c.r / 255.0f * k, t.g * c.g / 255.0f * k, t.b * c.b / 255.0f * k, t.a * k});
}

struct Clip {
  int x0, y0, x1, y1;
};

// ImGui's rectangles (PrimRect, PrimRectUV) are two triangles a-b-c, a-c-d over an axis-aligned
// quad with one colour: filled directly, sampling only where the texture varies.
bool try_rect(const ImDrawVert* v, const ImDrawIdx* idx, const Texture& tex, const Clip& clip, PixelTarget& t,
              ImVec2 origin, ImVec2 scale) {
  // The indices must read i, i+1, i+2, i, i+2, i+3 (for example 40, 41, 42, 40, 42, 43); any other
  // pattern goes to triangle.
  if (idx[3] != idx[0] || idx[4] != idx[2] || idx[1] != idx[0] + 1 || idx[2] != idx[0] + 2 ||
      idx[5] != idx[0] + 3) {
    return false;
  }
  const ImDrawVert &a = v[idx[0]], &b = v[idx[1]], &c = v[idx[2]], &d = v[idx[5]];
  if (a.col != b.col || a.col != c.col || a.col != d.col) return false;
  // Shared coordinates along each side make the quad axis-aligned, and the uv test keeps the
  // texture mapping unrotated.
  if (a.pos.y != b.pos.y || b.pos.x != c.pos.x || c.pos.y != d.pos.y || d.pos.x != a.pos.x) return false;
  if (a.uv.y != b.uv.y || b.uv.x != c.uv.x || c.uv.y != d.uv.y || d.uv.x != a.uv.x) return false;
  // Only quads with a at the top left and c at the bottom right are taken; flipped quads fall back
  // to triangles.
  if (!(a.pos.x < c.pos.x && a.pos.y < c.pos.y)) return false;

  const float x0 = (a.pos.x - origin.x) * scale.x, y0 = (a.pos.y - origin.y) * scale.y;
  const float x1 = (c.pos.x - origin.x) * scale.x, y1 = (c.pos.y - origin.y) * scale.y;
  // Pixel centres inside [x0, x1) x [y0, y1).
  const int px0 = std::max(clip.x0, int(std::ceil(x0 - 0.5f)));
  // For example, x0 = 2.3 and x1 = 5.5 give pixels 2 to 4, because centre 5.5 is not below x1.
  const int px1 = std::min(clip.x1, int(std::ceil(x1 - 0.5f)));
  const int py0 = std::max(clip.y0, int(std::ceil(y0 - 0.5f)));
  const int py1 = std::min(clip.y1, int(std::ceil(y1 - 0.5f)));
  // An empty span still consumes all six indices, so its triangles are not drawn a second time.
  if (px0 >= px1 || py0 >= py1) return true;

  const Rgba col = unpack(a.col);
  // With uv constant across the quad, one coverage sample gives every pixel the same alpha.
  if (!tex.rgba && a.uv.x == c.uv.x && a.uv.y == c.uv.y) {
    const float alpha = col.a * tex.sample(a.uv.x, a.uv.y) / 255.0f;
    if (alpha <= 0.5f) return true;
    if (alpha >= 254.5f) {
      const uint32_t solid = 0xFF000000u | (uint32_t(col.r) << 16) | (uint32_t(col.g) << 8) | uint32_t(col.b);
      for (int y = py0; y < py1; ++y) std::fill_n(t.pixels + size_t(y) * size_t(t.stride) + size_t(px0), px1 - px0, solid);
      return true;
    }
    for (int y = py0; y < py1; ++y) {
      uint32_t* row = t.pixels + size_t(y) * size_t(t.stride);
      for (int x = px0; x < px1; ++x) blend(row[x], col.r, col.g, col.b, alpha);
    }
    return true;
  }
  // Texture coordinates step linearly with screen position and are sampled at each pixel centre.
  const float du = (c.uv.x - a.uv.x) / (x1 - x0), dv = (c.uv.y - a.uv.y) / (y1 - y0);
  for (int y = py0; y < py1; ++y) {
    uint32_t* row = t.pixels + size_t(y) * size_t(t.stride);
    const float vv = a.uv.y + (float(y) + 0.5f - y0) * dv;
    for (int x = px0; x < px1; ++x) {
      shade(row[x], tex, a.uv.x + (float(x) + 0.5f - x0) * du, vv, col);
    }
  }
  return true;
}

struct Vtx {
  double x, y;
  Rgba c;
  float u, v;
};

// Whether a pixel centre exactly on a directed edge belongs to the triangle on its left: of the
// two triangles sharing an edge (which run along it in opposite directions) exactly one takes it.
inline bool owns_edge(double dx, double dy) { return dy > 0 || (dy == 0 && dx > 0); }

void triangle(Vtx p0, Vtx p1, Vtx p2, const Texture& tex, const Clip& clip, PixelTarget& t) {
  // Twice the signed area; zero means a degenerate triangle, and the swap makes the edge functions
  // positive inside whichever way the vertices wind.
  double area = (p1.x - p0.x) * (p2.y - p0.y) - (p1.y - p0.y) * (p2.x - p0.x);
  if (area == 0) return;
  if (area < 0) {
    std::swap(p1, p2);
    area = -area;
  }
  // Only pixels inside the bounding box, cut to the clip, are ever tested.
  const int px0 = std::max(clip.x0, int(std::floor(std::min({p0.x, p1.x, p2.x}))));
  const int px1 = std::min(clip.x1, int(std::ceil(std::max({p0.x, p1.x, p2.x}))));
  const int py0 = std::max(clip.y0, int(std::floor(std::min({p0.y, p1.y, p2.y}))));
  const int py1 = std::min(clip.y1, int(std::ceil(std::max({p0.y, p1.y, p2.y}))));
  if (px0 >= px1 || py0 >= py1) return;

  // Edge i is opposite vertex i; with the area positive, its function is positive inside and
  // equals the area at vertex i, so it doubles as that vertex's weight.
  struct Edge {
    double ax, ay, dx, dy;
    bool own;
    double at(double x, double y) const { return dx * (y - ay) - dy * (x - ax); }
  };
  const Edge e[3] = {{p1.x, p1.y, p2.x - p1.x, p2.y - p1.y, owns_edge(p2.x - p1.x, p2.y - p1.y)},
                     {p2.x, p2.y, p0.x - p2.x, p0.y - p2.y, owns_edge(p0.x - p2.x, p0.y - p2.y)},
                     {p0.x, p0.y, p1.x - p0.x, p1.y - p0.y, owns_edge(p1.x - p0.x, p1.y - p0.y)}};
  // A triangle that is both flat and untextured takes the fast path: one colour and one coverage
  // value for every pixel.
  const bool flat = p0.c.r == p1.c.r && p0.c.g == p1.c.g && p0.c.b == p1.c.b && p0.c.a == p1.c.a &&
                    p0.c.r == p2.c.r && p0.c.g == p2.c.g && p0.c.b == p2.c.b && p0.c.a == p2.c.a;
  const bool untextured = !tex.rgba && p0.u == p1.u && p0.u == p2.u && p0.v == p1.v && p0.v == p2.v;
  const float flat_cover = untextured ? tex.sample(p0.u, p0.v) / 255.0f : 0.0f;
  const double inv_area = 1.0 / area;
  auto inside = [&](int x, double cy, double* w) {
    const double cx = double(x) + 0.5;
    for (int i = 0; i < 3; ++i) {
      w[i] = e[i].at(cx, cy);
      if (!(w[i] > 0 || (w[i] == 0 && e[i].own))) return false;
    }
    return true;
  };

  for (int y = py0; y < py1; ++y) {
    uint32_t* row = t.pixels + size_t(y) * size_t(t.stride);
    const double cy = double(y) + 0.5;
    // The row's covered pixels are one run (the triangle is convex): estimate its ends from
    // where each edge crosses the row, then settle them with the exact test.
    double lo = px0, hi = px1;
    for (const Edge& ed : e) {
      if (ed.dy == 0) continue;
      // This is where the edge crosses the row's centre line, moved to pixel index. Downward edges
      // bound the run on the right and upward edges on the left.
      const double cross = ed.ax + ed.dx * (cy - ed.ay) / ed.dy - 0.5;
      if (ed.dy > 0) hi = std::min(hi, cross + 1);
      else lo = std::max(lo, cross);
    }
    // The estimate is only a start: the loops shrink it to the first and last covered centres,
    // then grow it wherever rounding left covered pixels out.
    int xa = std::clamp(int(std::floor(lo)), px0, px1), xb = std::clamp(int(std::ceil(hi)), px0, px1);
    double w[3];
    while (xa < xb && !inside(xa, cy, w)) ++xa;
    while (xb > xa && !inside(xb - 1, cy, w)) --xb;
    if (xa >= xb) continue;
    while (xa > px0 && inside(xa - 1, cy, w)) --xa;
    while (xb < px1 && inside(xb, cy, w)) ++xb;

    if (flat && untextured) {
      // flat_cover lies in 0..1, so alpha stays within 0..255.
      const float alpha = p0.c.a * flat_cover;
      if (alpha >= 254.5f) {
        const uint32_t solid = 0xFF000000u | (uint32_t(p0.c.r + 0.5f) << 16) | (uint32_t(p0.c.g + 0.5f) << 8) |
                               uint32_t(p0.c.b + 0.5f);
        std::fill_n(row + xa, xb - xa, solid);
      } else {
        for (int x = xa; x < xb; ++x) blend(row[x], p0.c.r, p0.c.g, p0.c.b, alpha);
      }
      continue;
    }
    for (int x = xa; x < xb; ++x) {
      const double cx = double(x) + 0.5;
      // Barycentric weights are edge values over the area; b2 is taken from their sum being one.
      const float b0 = float(e[0].at(cx, cy) * inv_area), b1 = float(e[1].at(cx, cy) * inv_area);
      const float b2 = 1.0f - b0 - b1;
      Rgba c = p0.c;
      if (!flat) {
        // Colour is interpolated per channel in straight form, before any weighting by alpha.
        c = {p0.c.r * b0 + p1.c.r * b1 + p2.c.r * b2, p0.c.g * b0 + p1.c.g * b1 + p2.c.g * b2,
             p0.c.b * b0 + p1.c.b * b1 + p2.c.b * b2, p0.c.a * b0 + p1.c.a * b1 + p2.c.a * b2};
      }
      if (untextured) {
        blend(row[x], c.r, c.g, c.b, std::max(0.0f, c.a * flat_cover));
      } else {
        shade(row[x], tex, p0.u * b0 + p1.u * b1 + p2.u * b2, p0.v * b0 + p1.v * b1 + p2.v * b2, c);
      }
    }
  }
}

}  // namespace

// Keeps pointers into the atlas's own alpha-only pixels, so the atlas must stay alive while render
// runs.
void SoftRenderer::upload_shape_atlas(ImFontAtlas& atlas) {
  unsigned char* pixels = nullptr;
  int w = 0, h = 0;
  atlas.GetTexDataAsAlpha8(&pixels, &w, &h);
  shape_pixels_ = pixels;
  shape_w_ = w;
  shape_h_ = h;
  atlas.SetTexID(reinterpret_cast<ImTextureID>(uintptr_t(SHAPE_TEXTURE)));
}

void SoftRenderer::make_page_texture(GlyphPage& page) {
  // Page ids step by two; render reads page pixels in place, so assigning an id is all an upload
  // needs.
  page.texture = next_page_id_;
  next_page_id_ += 2;
  page.clear_dirty();
}

size_t SoftRenderer::upload_dirty(std::vector<GlyphPage>& pages) {
  for (GlyphPage& p : pages) {
    if (!p.texture) make_page_texture(p);
    p.clear_dirty();
  }
  // Nothing is copied, so the count returned is always zero.
  return 0;
}

void SoftRenderer::render(const ImDrawData& data, const std::vector<GlyphPage>& pages, PixelTarget t) const {
  // Each frame starts from transparent black, cleared row by row because the stride may exceed the
  // width.
  for (int y = 0; y < t.height; ++y) std::memset(t.pixels + size_t(y) * size_t(t.stride), 0, size_t(t.width) * 4);
  if (t.width <= 0 || t.height <= 0) return;
  const ImVec2 origin = data.DisplayPos, scale = data.FramebufferScale;
  auto texture_of = [&](ImTextureID id) -> Texture {
    const auto key = uint64_t(reinterpret_cast<uintptr_t>(id));
    if (key == SHAPE_TEXTURE) return {shape_pixels_, shape_w_, shape_h_};
    if (const ImageShape* img = image_of_texture(key)) {
      return {img->rgba, img->width, img->height, true, img->premultiplied};
    }
    for (const GlyphPage& p : pages) {
      // Colour pages are read as four-byte premultiplied texels, other pages as one-byte coverage.
      if (p.texture == key) return {p.pixels.data(), p.size, p.size, p.colour, p.colour};
    }
    // An unknown id yields no pixels, and its command is skipped.
    return {};
  };
  for (int n = 0; n < data.CmdListsCount; ++n) {
    const ImDrawList* list = data.CmdLists[n];
    const ImDrawVert* vtx = list->VtxBuffer.Data;
    const ImDrawIdx* idx_all = list->IdxBuffer.Data;
    for (const ImDrawCmd& cmd : list->CmdBuffer) {
      if (cmd.UserCallback || cmd.ElemCount == 0) continue;
      const Texture tex = texture_of(cmd.TextureId);
      if (!tex.pixels) continue;
      // The clip as a scissor would cut it: whole pixels from the truncated corner.
      const float fx0 = (cmd.ClipRect.x - origin.x) * scale.x, fy0 = (cmd.ClipRect.y - origin.y) * scale.y;
      const float fx1 = (cmd.ClipRect.z - origin.x) * scale.x, fy1 = (cmd.ClipRect.w - origin.y) * scale.y;
      if (fx1 <= fx0 || fy1 <= fy0) continue;
      // Width and height are truncated separately from the corner: a clip from 10.7 to 20.2 starts
      // at pixel 10, spans 9 pixels and ends before 19.
      Clip clip{int(fx0), int(fy0), int(fx0) + int(fx1 - fx0), int(fy0) + int(fy1 - fy0)};
      clip = {std::max(clip.x0, 0), std::max(clip.y0, 0), std::min(clip.x1, t.width), std::min(clip.y1, t.height)};
      if (clip.x0 >= clip.x1 || clip.y0 >= clip.y1) continue;
      const ImDrawVert* v = vtx + cmd.VtxOffset;
      const ImDrawIdx* idx = idx_all + cmd.IdxOffset;
      auto vert = [&](ImDrawIdx i) {
        const ImDrawVert& d = v[i];
        return Vtx{double((d.pos.x - origin.x) * scale.x), double((d.pos.y - origin.y) * scale.y), unpack(d.col), d.uv.x,
                   d.uv.y};
      };
      // One or two trailing indices that do not complete a triangle are ignored.
      for (unsigned int k = 0; k + 2 < cmd.ElemCount;) {
        // When six indices do not form a rectangle, only three are drawn, and the next attempt
        // starts at the second triangle.
        if (k + 5 < cmd.ElemCount && try_rect(v, idx + k, tex, clip, t, origin, scale)) {
          k += 6;
          continue;
        }
        triangle(vert(idx[k]), vert(idx[k + 1]), vert(idx[k + 2]), tex, clip, t);
        k += 3;
      }
    }
  }
}

}  // namespace bkl_gui::native

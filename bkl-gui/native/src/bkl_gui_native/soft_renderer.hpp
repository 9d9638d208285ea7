#pragma once
// Draws Dear ImGui draw data into a window's pixels on the CPU. Sticker windows are small and
// mostly flat colour and text, so a scanline rasteriser beats a software GL stack at both time
// and memory: no GL library, no context or buffers per window, just the window's own image.
// Textures are 8-bit coverage (ImGui's shape atlas and the glyph pages, read in place), whose
// alpha multiplies the vertex colour, or RGBA pixels (an image shape's, or a colour glyph page's),
// which the vertex colour tints; both are sampled bilinearly.
// Output is premultiplied ARGB, as a compositor expects of a transparent window.
#include <cstddef>
#include <cstdint>
#include <vector>

struct ImDrawData;
struct ImFontAtlas;

namespace bkl_gui::native {

struct GlyphPage;

// A window's pixels: 0xAARRGGBB words, `stride` words a row.
struct PixelTarget {
  uint32_t* pixels{nullptr};
  int width{0};
  int height{0};
  int stride{0};
};

struct SoftRenderer {
  // Points the atlas at the texture its pixels stay in (ImGui keeps them).
  void upload_shape_atlas(ImFontAtlas& atlas);
  // Gives a new page its texture id; the pixels are read where the page keeps them.
  void make_page_texture(GlyphPage& page);
  // Nothing to upload: pages are drawn from in place. Clears their change marks; returns 0.
  size_t upload_dirty(std::vector<GlyphPage>& pages);
  void delete_texture(uint64_t) {}
  // Clears the target to transparent black and draws.
  void render(const ImDrawData& data, const std::vector<GlyphPage>& pages, PixelTarget target) const;

 private:
  const unsigned char* shape_pixels_{nullptr};
  int shape_w_{0};
  int shape_h_{0};
  uint64_t next_page_id_{4};  // even: odd ids are images
};

}  // namespace bkl_gui::native

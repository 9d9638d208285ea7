#pragma once
// Draws Dear ImGui draw data with one program, one pair of buffers and 8-bit coverage textures
// (ImGui's shape atlas and the glyph pages), all shared by every window's context. Textures
// give coverage only: the vertex colour is multiplied by their alpha.
#include <cstddef>
#include <cstdint>
#include <vector>

struct ImDrawData;
struct ImFontAtlas;

namespace bkl_gui::native {

struct GlyphPage;

struct GlRenderer {
  // In the root context; false when the shaders do not build.
  bool init();
  // Uploads ImGui's shape atlas and points the atlas at its texture.
  void upload_shape_atlas(ImFontAtlas& atlas);
  // Makes a new page's texture from its pixels; any context of the share group may be current.
  void make_page_texture(GlyphPage& page);
  // Uploads the changed rectangle of every page; returns the bytes sent.
  size_t upload_dirty(std::vector<GlyphPage>& pages);
  void delete_texture(uint64_t texture);
  // Clears to transparent black and draws; the window's context must be current.
  void render(const ImDrawData& data, int fb_width, int fb_height);
  void destroy();

 private:
  unsigned program_{0};
  unsigned vbo_{0};
  unsigned ibo_{0};
  unsigned shape_texture_{0};
  int loc_proj_{-1};
  int loc_tex_{-1};
};

}  // namespace bkl_gui::native

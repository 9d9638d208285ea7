#pragma once
// Draws Dear ImGui draw data with one program, one pair of buffers and one font texture, all
// created in the root window's GL context and shared by every window's context.
#include <cstdint>

struct ImDrawData;
struct ImFontAtlas;

namespace bkl_gui::native {

struct GlRenderer {
  // In the root context; false when the shaders do not build.
  bool init();
  // Uploads the atlas as the shared font texture and points the atlas at it.
  void upload_atlas(ImFontAtlas& atlas);
  // Clears to transparent black and draws; the window's context must be current.
  void render(const ImDrawData& data, int fb_width, int fb_height);
  void destroy();

 private:
  unsigned program_{0};
  unsigned vbo_{0};
  unsigned ibo_{0};
  unsigned texture_{0};
  int loc_proj_{-1};
  int loc_tex_{-1};
};

}  // namespace bkl_gui::native

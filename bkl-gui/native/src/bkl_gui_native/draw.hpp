#pragma once
// Turns a window's recorded shapes into Dear ImGui draw commands: shapes from the small atlas
// that holds ImGui's white pixel and line textures, text from the glyph cache's pages.
#include <memory>

#include "bkl_gui/painter.hpp"

struct ImDrawList;
struct ImGuiIO;
struct ImFontAtlas;

namespace bkl_gui::native {

struct GlyphCache;

// The atlas ImGui needs for shapes (its white pixel and anti-aliased lines); no text is drawn
// from it, so it holds one blank glyph only.
std::unique_ptr<ImFontAtlas> make_shape_atlas();

// The context settings every window's frame relies on (no files, our own cursors, and draw lists
// that may pass 65536 vertices by starting new runs of indices).
void configure_imgui_io(ImGuiIO& io);

// Images are drawn from the shape itself: its texture id is the shape's address with the low
// bit set (glyph pages and the shape atlas have even ids), valid while the list is kept.
void draw_shapes(const ShapeList& shapes, ImDrawList& dl, GlyphCache& glyphs, Vec2 display_size);
const ImageShape* image_of_texture(uint64_t texture_id);

}  // namespace bkl_gui::native

#pragma once
// Glyphs rasterised on first use into 8-bit coverage pages, which the renderer reads in place;
// each page keeps the rectangle changed since it was last drawn from. Layout asks for advances (no rasterising); drawing asks for glyphs,
// which are rasterised at once so a character never seen before shows in the frame that first
// draws it. Rasterising has a budget per frame: past it, glyphs wait for the next frame (the
// window is told to repaint) so that a paste of thousands of new characters never freezes the
// other windows. Main thread only.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "bkl_gui/text.hpp"
#include "font_faces.hpp"

namespace bkl_gui::native {

inline constexpr int PAGE_SIZE = 1024;
// Colour glyphs (emoji) are few and take four bytes a pixel: their pages are smaller.
inline constexpr int COLOUR_PAGE_SIZE = 256;

// One texture's worth of glyphs, packed in shelves: 8-bit coverage, or RGBA premultiplied on a
// colour page.
struct GlyphPage {
  GlyphPage() = default;
  explicit GlyphPage(bool colour_page)
      : colour(colour_page), size(colour_page ? COLOUR_PAGE_SIZE : PAGE_SIZE),
        pixels(size_t(size) * size_t(size) * (colour_page ? 4 : 1), 0) {}
  bool colour{false};
  int size{PAGE_SIZE};  // texels a side
  std::vector<unsigned char> pixels = std::vector<unsigned char>(size_t(PAGE_SIZE) * PAGE_SIZE, 0);
  // The part changed since the last upload (empty when min >= max).
  int dirty_x0{PAGE_SIZE}, dirty_y0{PAGE_SIZE}, dirty_x1{0}, dirty_y1{0};
  uint64_t texture{0};  // set by whoever uploads it
  struct Shelf {
    int y{0}, height{0}, x{0};
  };
  std::vector<Shelf> shelves{};
  int next_y{0};

  bool dirty() const { return dirty_x0 < dirty_x1 && dirty_y0 < dirty_y1; }
  void clear_dirty() { dirty_x0 = dirty_y0 = PAGE_SIZE, dirty_x1 = dirty_y1 = 0; }
};

// A glyph ready to draw: its quad from the pen position at the row's top-left, in pixels.
struct DrawnGlyph {
  int page{-1};  // -1: no ink (a space) or not rasterised yet this frame
  bool colour{false};  // on a colour page: drawn in its own colours, not the text's
  float x0{0}, y0{0}, x1{0}, y1{0};
  float u0{0}, v0{0}, u1{0}, v1{0};
};

struct GlyphCacheStats {
  size_t rasterised{0};  // glyphs rasterised since the cache was made
  size_t deferred{0};    // glyphs put off to a later frame by the budget
};

struct GlyphCache {
  static std::unique_ptr<GlyphCache> create(const FontFiles& files = {});

  // Metrics for layout; valid while this object lives.
  Fonts fonts();
  float advance(const FontId& id, char32_t cp);
  FontMetrics metrics(const FontId& id);
  // Whether any face draws this family (without one, text is measured and left blank).
  bool can_draw(const FontId& id) const;

  // Starts a window's drawing with a rasterising budget.
  void begin_frame(std::chrono::microseconds budget = std::chrono::microseconds(8000));
  // The glyph of cp, rasterised now if the budget allows; page -1 when it has no ink or waits.
  DrawnGlyph glyph(const FontId& id, char32_t cp);
  // True when a glyph of this frame waited for the budget: draw the window again soon.
  bool wants_another_frame() const { return deferred_this_frame_; }
  // Past this many pages every page is dropped, between frames, and glyphs are rasterised again
  // as they are drawn; returns the textures of the dropped pages, for the renderer to forget.
  std::vector<uint64_t> trim(size_t max_pages = 16);

  std::vector<GlyphPage>& pages() { return pages_; }
  // Called when a page is added, while drawing, so the renderer can give it a texture at once.
  void set_page_added(std::function<void(GlyphPage&)> f) { page_added_ = std::move(f); }
  const FontFaces& faces() const { return *faces_; }
  const GlyphCacheStats& stats() const { return stats_; }

 private:
  struct Entry {
    FaceGlyph source{};
    float advance{0};
    bool rasterised{false};
    DrawnGlyph drawn{};  // relative to the pen at the baseline until placed
  };
  struct SizedChain {
    ChainSize size{};
    std::unordered_map<char32_t, Entry> glyphs{};
  };
  explicit GlyphCache(std::unique_ptr<FontFaces> faces);
  SizedChain& sized(const FontId& id);
  Entry& entry(SizedChain& sc, Chain chain, char32_t cp);
  bool place(const FontFaces::Bitmap& bm, DrawnGlyph& out);

  std::unique_ptr<FontFaces> faces_;
  std::unordered_map<uint32_t, SizedChain> sized_{};  // by chain and size in tenths of a point
  uint32_t last_key_{UINT32_MAX};
  SizedChain* last_sized_{nullptr};
  std::vector<GlyphPage> pages_{};
  std::function<void(GlyphPage&)> page_added_{};
  std::chrono::steady_clock::time_point budget_end_{};
  bool deferred_this_frame_{false};
  GlyphCacheStats stats_{};
};

}  // namespace bkl_gui::native

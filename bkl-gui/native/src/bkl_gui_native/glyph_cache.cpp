/*
 * Turns characters of a font id into advances, row metrics and placed glyph quads. Per
 * chain-and-size key it keeps a map of code point entries. sized() finds that map, with a
 * one-entry memo; entry() picks the face and advance on first sight; glyph() rasterises within the
 * frame's budget; place() packs the bitmap into shelves on pages of its kind. trim() drops every
 * page and marks placed entries as not rasterised, so the next draw places them again.
 */
#include "glyph_cache.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace bkl_gui::native {
namespace {

// Room between glyphs, so that linear filtering never samples a neighbour.
constexpr int PAD = 1;
// A shelf takes glyphs up to this much shorter than itself before a new one is opened.
constexpr float SHELF_SLACK = 1.3f;

// Puts the chain in the top byte and the size in tenths of a point, clamped to 1..1000, below it.
// For example, Bold at 13.25 gives lround(132.5) = 133 tenths, so the key is (2 << 24) | 133. The
// largest value, 10000 tenths, fits easily in 24 bits.
uint32_t size_key(Chain c, float size) {
  auto tenths = uint32_t(std::lround(std::clamp(size, 1.0f, 1000.0f) * 10));
  return (uint32_t(c) << 24) | tenths;
}

// Control characters and DEL get an advance but are never drawn.
bool has_no_ink(char32_t cp) { return is_zero_width(cp) || cp < 0x20 || cp == 0x7F; }

}  // namespace

GlyphCache::GlyphCache(std::unique_ptr<FontFaces> faces) : faces_(std::move(faces)) {}

std::unique_ptr<GlyphCache> GlyphCache::create(const FontFiles& files) {
  return std::unique_ptr<GlyphCache>(new GlyphCache(FontFaces::create(files)));
}

Fonts GlyphCache::fonts() {
  Fonts f;
  f.advance = [this](const FontId& id, char32_t cp) { return advance(id, cp); };
  f.metrics = [this](const FontId& id) { return metrics(id); };
  return f;
}

bool GlyphCache::can_draw(const FontId& id) const { return !faces_->empty(chain_of(id.family)); }

GlyphCache::SizedChain& GlyphCache::sized(const FontId& id) {
  Chain c = chain_of(id.family);
  uint32_t key = size_key(c, id.size);
  // Consecutive characters nearly always share a font.
  if (key == last_key_ && last_sized_) return *last_sized_;
  // The memo pointer survives later inserts because unordered_map keeps its elements in place on
  // rehash, and trim() never touches sized_.
  auto [it, fresh] = sized_.try_emplace(key);
  // Metrics use the size decoded from the key, so every id sharing a key measures alike; 13.25 is
  // measured as 13.3.
  if (fresh) it->second.size = faces_->size_of(c, float(key & 0xFFFFFF) / 10.0f);
  last_key_ = key;
  last_sized_ = &it->second;
  return it->second;
}

GlyphCache::Entry& GlyphCache::entry(SizedChain& sc, Chain chain, char32_t cp) {
  auto [it, fresh] = sc.glyphs.try_emplace(cp);
  Entry& e = it->second;
  if (!fresh) return e;
  // Zero-width characters keep face -1 and advance 0.
  if (is_zero_width(cp)) {
    e.rasterised = true;
    return e;
  }
  e.source = faces_->find(chain, cp);
  // A character no face has shows as the replacement character.
  if (e.source.face < 0) e.source = faces_->find(chain, U'\uFFFD');
  if (has_no_ink(cp) || e.source.face < 0) e.rasterised = true;
  e.advance = e.source.face >= 0 ? faces_->advance(e.source.face, e.source.glyph, sc.size.em)
                                 : sc.size.row_height * 0.5f;
  return e;
}

float GlyphCache::advance(const FontId& id, char32_t cp) {
  if (is_zero_width(cp)) return 0;
  // Without faces, layout still gets widths: half the asked size, matching the metrics fallback
  // below.
  if (!can_draw(id)) return id.size * 0.5f;
  return entry(sized(id), chain_of(id.family), cp).advance;
}

FontMetrics GlyphCache::metrics(const FontId& id) {
  // For size 16 the fallback gives ascent 16, descent 4 and row 20.
  if (!can_draw(id)) return FontMetrics{id.size, id.size / 4, id.size * 1.25f};
  const ChainSize& s = sized(id).size;
  return FontMetrics{s.ascent, s.descent, s.row_height};
}

void GlyphCache::begin_frame(std::chrono::microseconds budget) {
  budget_end_ = std::chrono::steady_clock::now() + budget;
  deferred_this_frame_ = false;
}

DrawnGlyph GlyphCache::glyph(const FontId& id, char32_t cp) {
  if (!can_draw(id)) return {};
  SizedChain& sc = sized(id);
  Entry& e = entry(sc, chain_of(id.family), cp);
  // Entries already done, including blank ones, cost nothing against the budget.
  if (e.rasterised) return e.drawn;
  // The entry stays unrasterised and is tried again on a later frame.
  if (std::chrono::steady_clock::now() > budget_end_) {
    deferred_this_frame_ = true;
    ++stats_.deferred;
    return {};
  }
  FontFaces::Bitmap bm;
  DrawnGlyph d;
  // A glyph without ink, or too big for a page, is remembered as blank.
  if (faces_->rasterise(e.source.face, e.source.glyph, sc.size.em, bm) && bm.width > 0 && bm.height > 0 &&
      place(bm, d)) {
    d.x0 = float(bm.left);
    d.x1 = d.x0 + float(bm.width);
    // The bitmap's top is bm.top above the baseline, which lies ascent below the row top; ascent
    // 15 and top 11 give y0 = 4.
    d.y0 = sc.size.ascent - float(bm.top);
    d.y1 = d.y0 + float(bm.height);
    d.colour = bm.colour;
  }
  e.drawn = d;
  e.rasterised = true;
  ++stats_.rasterised;
  return d;
}

// Copies a bitmap into the first shelf with room on the last page of its kind, opening a shelf
// or a page as needed.
bool GlyphCache::place(const FontFaces::Bitmap& bm, DrawnGlyph& out) {
  // Each glyph takes one pad texel to its right and below; a padded box wider or taller than the
  // page is refused.
  const int w = bm.width + PAD, h = bm.height + PAD;
  const int side = bm.colour ? COLOUR_PAGE_SIZE : PAGE_SIZE;
  if (w > side || h > side) return false;
  GlyphPage* page = nullptr;
  GlyphPage::Shelf* shelf = nullptr;
  // Only the newest page of the bitmap's kind is searched; older pages are never filled again.
  for (auto it = pages_.rbegin(); it != pages_.rend() && !page; ++it) {
    if (it->colour == bm.colour) page = &*it;
  }
  if (page) {
    for (auto& s : page->shelves) {
      // A shelf fits when it is at least the padded height but at most 1.3 times it; a 20-pixel
      // shelf takes heights 16 to 20.
      if (s.height >= h && float(s.height) <= float(h) * SHELF_SLACK && s.x + w <= side) {
        shelf = &s;
        break;
      }
    }
    if (!shelf && page->next_y + h <= side) {
      page->shelves.push_back({page->next_y, h, 0});
      page->next_y += h;
      shelf = &page->shelves.back();
    }
  }
  if (!shelf) {
    // emplace_back may move pages_, so page and shelf are taken from the new back; the hook runs
    // before any pixels are copied.
    pages_.emplace_back(bm.colour);
    page = &pages_.back();
    if (page_added_) page_added_(*page);
    page->shelves.push_back({0, h, 0});
    page->next_y = h;
    shelf = &page->shelves.back();
  }
  const int x = shelf->x, y = shelf->y;
  shelf->x += w;
  const size_t bytes = bm.colour ? 4 : 1;
  for (int row = 0; row < bm.height; ++row) {
    // The destination stride is side texels times bytes per pixel; the source stride is the
    // bitmap's pitch.
    std::memcpy(&page->pixels[(size_t(y + row) * size_t(side) + size_t(x)) * bytes],
                bm.pixels + ptrdiff_t(row) * bm.pitch, size_t(bm.width) * bytes);
  }
  // The dirty rectangle grows to the glyph without its pad.
  page->dirty_x0 = std::min(page->dirty_x0, x);
  page->dirty_y0 = std::min(page->dirty_y0, y);
  page->dirty_x1 = std::max(page->dirty_x1, x + bm.width);
  page->dirty_y1 = std::max(page->dirty_y1, y + bm.height);
  // For x 100 and width 10 on a 1024 page, u0 is 0.0977 and u1 is 0.1074.
  const float inv = 1.0f / float(side);
  out.page = int(page - pages_.data());
  out.u0 = float(x) * inv;
  out.v0 = float(y) * inv;
  out.u1 = float(x + bm.width) * inv;
  out.v1 = float(y + bm.height) * inv;
  return true;
}

// Removes every page, so no entry is left holding an index past pages_. Only entries that were
// placed are reset; blank and waiting entries keep their state. Pages never uploaded (texture 0)
// return no id.
std::vector<uint64_t> GlyphCache::trim(size_t max_pages) {
  std::vector<uint64_t> dropped;
  if (pages_.size() <= max_pages) return dropped;
  for (const GlyphPage& p : pages_) {
    if (p.texture) dropped.push_back(p.texture);
  }
  pages_.clear();
  for (auto& [key, sc] : sized_) {
    for (auto& [cp, e] : sc.glyphs) {
      if (e.drawn.page >= 0) {
        e.rasterised = false;
        e.drawn = {};
      }
    }
  }
  return dropped;
}

}  // namespace bkl_gui::native

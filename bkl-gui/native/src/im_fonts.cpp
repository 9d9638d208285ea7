#include "im_fonts.hpp"

#include <fmt/core.h>
#include <imgui.h>
#include <stb_truetype.h>

#include <algorithm>
#include <cmath>

#include "bkl_core/fsutil.hpp"

namespace bkl_gui::native {
namespace {

// Sizes baked from the start: the proportional sizes and the bold and monospace ones the
// windows use. Other sizes are drawn scaled from the nearest one until the next rebuild.
constexpr float START_PROPORTIONAL[] = {12, 13, 14, 18};
constexpr float START_BOLD[] = {13};
constexpr float START_MONO[] = {11, 12, 13};

// Latin, punctuation, arrows, technical symbols (key caps), shapes and dingbats.
constexpr ImWchar BASE_RANGES[] = {
    0x0020, 0x024F, 0x2000, 0x206F, 0x20A0, 0x20CF, 0x2100, 0x23FF, 0x2460, 0x27BF,
    0x2B00, 0x2BFF, 0xFFFD, 0xFFFD, 0,
};

// First slot handed to characters above U+FFFF.
constexpr uint16_t FIRST_WIDE_SLOT = 0xF000;  // inside the private-use area

int size_key(float size) { return int(std::lround(std::max(1.0f, size) * 10)); }

// Units per em over the ascent-to-descent height: faces differ a lot here (CJK faces have tall
// line boxes), so merged faces are sized to draw with the same em as the first face.
float em_ratio(const stbtt_fontinfo& f) {
  return stbtt_ScaleForPixelHeight(&f, 1.0f) / stbtt_ScaleForMappingEmToPixels(&f, 1.0f);
}

}  // namespace

struct ImFonts::Face {
  std::string path;
  std::vector<unsigned char> bytes;
  int face_index{0};
  stbtt_fontinfo info{};
  bool ok{false};
};

ImFonts::ImFonts() : atlas_(std::make_unique<ImFontAtlas>()) {}
ImFonts::~ImFonts() = default;

std::unique_ptr<ImFonts> ImFonts::create(const FontFiles& files) {
  std::unique_ptr<ImFonts> f(new ImFonts());
  auto load = [&](const FaceFile& ff) -> int {
    auto face = std::make_unique<Face>();
    face->path = ff.path;
    face->face_index = ff.face_index;
    auto bytes = bkl_core::fsutil::read_bytes(ff.path);
    if (!bytes) {
      fmt::print(stderr, "bkl-gui: font {} not loaded: {}\n", ff.path, bytes.error().text);
      return -1;
    }
    face->bytes.assign(bytes->begin(), bytes->end());
    int offset = stbtt_GetFontOffsetForIndex(face->bytes.data(), ff.face_index);
    face->ok = offset >= 0 && stbtt_InitFont(&face->info, face->bytes.data(), offset);
    if (!face->ok) {
      fmt::print(stderr, "bkl-gui: font {} face {} not readable\n", ff.path, ff.face_index);
      return -1;
    }
    f->faces_.push_back(std::move(face));
    return int(f->faces_.size() - 1);
  };
  int regular = load(files.regular), semibold = load(files.semibold), cjk = load(files.cjk);
  int sans = load(files.sans), mono = load(files.mono), symbols = load(files.symbols);
  auto chain = [](std::initializer_list<int> ids) {
    std::vector<int> v;
    for (int i : ids) {
      if (i >= 0) v.push_back(i);
    }
    return v;
  };
  f->prop_chain_ = chain({regular, cjk, sans, symbols});
  f->bold_chain_ = chain({semibold, cjk, sans, symbols});
  f->mono_chain_ = chain({mono, cjk, sans, symbols});
  for (float s : START_PROPORTIONAL) f->wanted_sizes_.insert({FamilyKey{0, {}}, size_key(s)});
  for (float s : START_BOLD) f->wanted_sizes_.insert({FamilyKey{2, std::string(BOLD_FAMILY)}, size_key(s)});
  for (float s : START_MONO) f->wanted_sizes_.insert({FamilyKey{1, {}}, size_key(s)});
  return f;
}

ImFonts::FamilyKey ImFonts::key_of(const FontFamily& f) {
  switch (f.kind) {
    case FontFamily::Kind::Monospace: return {1, {}};
    case FontFamily::Kind::Named:
      if (f.name == BOLD_FAMILY) return {2, f.name};
      return {0, {}};  // an unknown name draws as the proportional family
    case FontFamily::Kind::Proportional: break;
  }
  return {0, {}};
}

const std::vector<int>& ImFonts::chain_of(const FamilyKey& k) const {
  return k.kind == 1 ? mono_chain_ : k.kind == 2 ? bold_chain_ : prop_chain_;
}

bool ImFonts::some_face_has(const FamilyKey& k, char32_t cp) {
  uint64_t key = (uint64_t(k.kind) << 32) | cp;
  auto it = has_cache_.find(key);
  if (it != has_cache_.end()) return it->second;
  bool has = false;
  for (int i : chain_of(k)) {
    if (stbtt_FindGlyphIndex(&faces_[size_t(i)]->info, int(cp)) != 0) {
      has = true;
      break;
    }
  }
  has_cache_[key] = has;
  return has;
}

ImFont* ImFonts::font_for(const FontId& id, float& scale) {
  // Consecutive glyphs nearly always use the same font.
  if (last_font_ && last_id_ == id && last_generation_ == generation_) {
    scale = last_scale_;
    return last_font_;
  }
  ImFont* f = lookup_font(id, scale);
  last_id_ = id;
  last_font_ = f;
  last_scale_ = scale;
  last_generation_ = generation_;
  return f;
}

ImFont* ImFonts::lookup_font(const FontId& id, float& scale) {
  FamilyKey k = key_of(id.family);
  int want = size_key(id.size);
  auto exact = baked_.find({k, want});
  if (exact != baked_.end()) {
    scale = 1.0f;
    return exact->second;
  }
  if (!wanted_sizes_.contains({k, want})) {
    wanted_sizes_.insert({k, want});
    dirty_ = true;
  }
  ImFont* best = nullptr;
  int best_d = 0;
  for (const auto& [key, font] : baked_) {
    if (key.first != k) continue;
    int d = std::abs(key.second - want);
    if (!best || d < best_d) {
      best = font;
      best_d = d;
    }
  }
  if (!best && !baked_.empty()) best = baked_.begin()->second;
  scale = best ? (want / 10.0f) / best->FontSize : 1.0f;
  return best;
}

uint16_t ImFonts::atlas_char(char32_t cp) const {
  if (is_zero_width(cp) || cp == U'\n' || cp == U'\r') return 0;
  if (cp <= 0xFFFF) return uint16_t(cp);
  auto it = wide_slots_.find(cp);
  return it == wide_slots_.end() ? uint16_t(0xFFFD) : it->second;
}

float ImFonts::advance(const FontId& id, char32_t cp) {
  if (is_zero_width(cp)) return 0;
  float scale = 1;
  ImFont* font = font_for(id, scale);
  if (!font) return id.size * 0.5f;
  FamilyKey k = key_of(id.family);
  uint16_t c = atlas_char(cp);
  if (cp > 0xFFFF && !wide_slots_.contains(cp) && some_face_has(k, cp)) {
    wide_slots_.emplace(cp, uint16_t(FIRST_WIDE_SLOT + wide_slots_.size()));
    dirty_ = true;
  }
  const ImFontGlyph* g = font->FindGlyphNoFallback(c);
  if (!g && cp <= 0xFFFF && !extra_chars_.contains(cp) && some_face_has(k, cp)) {
    extra_chars_.insert(cp);
    dirty_ = true;
  }
  return (g ? g->AdvanceX : font->FallbackAdvanceX) * scale;
}

FontMetrics ImFonts::metrics(const FontId& id) {
  float scale = 1;
  ImFont* font = font_for(id, scale);
  if (!font) return FontMetrics{id.size, id.size / 4, id.size * 1.25f};
  return FontMetrics{font->Ascent * scale, -font->Descent * scale, font->FontSize * scale};
}

Fonts ImFonts::fonts() {
  Fonts f;
  f.advance = [this](const FontId& id, char32_t cp) { return advance(id, cp); };
  f.metrics = [this](const FontId& id) { return metrics(id); };
  return f;
}

void ImFonts::add_custom_glyphs(std::vector<CustomGlyph>& rects) {
  // Each baked font gets each wide character from the first face of its chain that has it.
  for (const auto& [key, font] : baked_) {
    const auto& chain = chain_of(key.first);
    if (chain.empty()) continue;
    const stbtt_fontinfo& primary = faces_[size_t(chain[0])]->info;
    float size = key.second / 10.0f;
    int asc = 0, desc = 0, gap = 0;
    stbtt_GetFontVMetrics(&primary, &asc, &desc, &gap);
    // The same rounding the atlas builder gives the font's ascent.
    float ascent = std::floor(float(asc) * stbtt_ScaleForPixelHeight(&primary, size) + 1);
    for (const auto& [cp, slot] : wide_slots_) {
      for (int fi : chain) {
        const stbtt_fontinfo& info = faces_[size_t(fi)]->info;
        if (stbtt_FindGlyphIndex(&info, int(cp)) == 0) continue;
        // Same em as the first face of the chain.
        float sc = stbtt_ScaleForMappingEmToPixels(&info, stbtt_ScaleForPixelHeight(&primary, size) /
                                                              stbtt_ScaleForMappingEmToPixels(&primary, 1.0f));
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0, adv = 0, lsb = 0;
        stbtt_GetCodepointBitmapBox(&info, int(cp), sc, sc, &x0, &y0, &x1, &y1);
        stbtt_GetCodepointHMetrics(&info, int(cp), &adv, &lsb);
        int w = std::max(1, x1 - x0), h = std::max(1, y1 - y0);
        int idx = atlas_->AddCustomRectFontGlyph(font, slot, w, h, float(adv) * sc,
                                                 ImVec2(float(x0), float(y0) + ascent));
        rects.push_back({idx, cp, fi, sc});
        break;
      }
    }
  }
}

void ImFonts::build() {
  ImFontAtlas* a = atlas_.get();
  a->Clear();
  baked_.clear();
  a->Flags |= ImFontAtlasFlags_NoPowerOfTwoHeight;

  // Proportional families bake the common Chinese set up front; the monospace family (key caps,
  // numbers) gets Chinese only as text asks for it, which keeps the atlas and the bake small.
  auto build_ranges = [&](bool cjk, std::vector<uint16_t>& out) {
    ImFontGlyphRangesBuilder rb;
    rb.AddRanges(BASE_RANGES);
    if (cjk) rb.AddRanges(a->GetGlyphRangesChineseSimplifiedCommon());
    for (char32_t cp : extra_chars_) rb.AddChar(ImWchar(cp));
    ImVector<ImWchar> built;
    rb.BuildRanges(&built);
    out.assign(built.begin(), built.end());
  };
  build_ranges(true, ranges_);
  build_ranges(false, mono_ranges_);

  for (const auto& [key, size10] : wanted_sizes_) {
    const auto& chain = chain_of(key);
    if (chain.empty()) continue;
    ImFont* font = nullptr;
    for (size_t i = 0; i < chain.size(); ++i) {
      Face& face = *faces_[size_t(chain[i])];
      ImFontConfig cfg;
      cfg.FontDataOwnedByAtlas = false;
      cfg.FontNo = face.face_index;
      cfg.MergeMode = i > 0;
      cfg.OversampleH = 1;  // CJK sizes are small; horizontal oversampling would double the atlas
      cfg.PixelSnapH = true;
      cfg.GlyphRanges = key.kind == 1 ? mono_ranges_.data() : ranges_.data();
      float px = size10 / 10.0f;
      if (i > 0) px *= em_ratio(faces_[size_t(chain[0])]->info) / em_ratio(face.info);
      ImFont* f = a->AddFontFromMemoryTTF(face.bytes.data(), int(face.bytes.size()), px, &cfg);
      if (i == 0) font = f;
    }
    if (font) baked_[{key, size10}] = font;
  }
  // Without any readable face the atlas still needs one font for the windows to draw at all.
  if (a->ConfigData.empty()) a->AddFontDefault();
  std::vector<CustomGlyph> rects;
  add_custom_glyphs(rects);
  if (!a->Build()) {
    fmt::print(stderr, "bkl-gui: font atlas build failed\n");
  }
  // Rasterise the wide characters into their rectangles before the RGBA copy is made.
  unsigned char* pixels = nullptr;
  int tw = 0, th = 0;
  a->GetTexDataAsAlpha8(&pixels, &tw, &th);
  for (const CustomGlyph& g : rects) {
    const ImFontAtlasCustomRect* r = a->GetCustomRectByIndex(g.rect);
    if (!pixels || r->X + r->Width > tw || r->Y + r->Height > th) continue;
    stbtt_MakeCodepointBitmap(&faces_[size_t(g.face)]->info, pixels + size_t(r->Y) * size_t(tw) + r->X, r->Width,
                              r->Height, tw, g.scale, g.scale, int(g.cp));
  }
  dirty_ = false;
  ++generation_;
}

}  // namespace bkl_gui::native

/*
 * Turns font requests into line metrics, advances and face choices: the fixed provider derives
 * them from the em size alone, while the TrueType provider maps each font file read-only, checks
 * its table directory and parses it with stb_truetype. Every face loaded into a provider is shared
 * by its four callbacks through one `Faces` object, which holds the seven faces indexed by
 * `FaceId` plus an optional emoji advance table. Faces not given are filled from those loaded
 * before building the callbacks. A code point is tried on the request's face, then its CJK
 * fallback, then emoji, then symbols.
 */
#include "bkl_sys/text/fonts.hpp"

#include <fcntl.h>
#include <stb/stb_truetype.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

#include "bkl_core/fsutil.hpp"
#include "bkl_core/font_files.hpp"
#include "bkl_sys/text/sfnt_advances.hpp"
#include "bkl_sys/text/utf16.hpp"

namespace bkl_sys {

namespace {

// Line breaks, zero-width space, U+FEFF and grapheme extenders take no width and always stay with
// the request's own face.
bool zero_width(char32_t cp) {
  return cp == u'\n' || cp == u'\r' || cp == 0x200B || cp == 0xFEFF || utf16::is_grapheme_extend(cp);
}

// A whole font file mapped read-only. The Chinese collections are about 20 MB each, of which
// layout reads a few tables: mapped, the file costs memory only for the pages read, and those
// are the page cache's, shared with the glyph cache's own mapping of the same file.
struct Mapping {
  // Null with size 0 when nothing is mapped; the destructor unmaps only a non-null mapping.
  void* data{nullptr};
  size_t size{0};
  Mapping() = default;
  Mapping(const Mapping&) = delete;
  Mapping& operator=(const Mapping&) = delete;
  ~Mapping() {
    if (data) ::munmap(data, size);
  }
};

[[nodiscard]] bkl_core::Status map_font(const std::string& path, Mapping& out) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return bkl_core::fail(fmt::format("font not found: {}: {}", path, std::strerror(errno)));
  struct stat st {};
  // An empty or non-regular file is refused here, since mmap cannot map zero bytes.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) {
    ::close(fd);
    return bkl_core::fail(fmt::format("font not readable: {} (not a font file)", path));
  }
  void* p = ::mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
  // errno is saved before close, which may overwrite it; the mapping stays valid after the
  // descriptor is closed.
  const int err = errno;
  ::close(fd);
  if (p == MAP_FAILED) return bkl_core::fail(fmt::format("font not readable: {}: {}", path, std::strerror(err)));
  out.data = p;
  out.size = size_t(st.st_size);
  return {};
}

// Whether the face's table directory and every table it names lie inside the file: the parser
// trusts the offsets it reads, and a mapped file read past its end stops the process.
bool tables_inside(const unsigned char* d, size_t size, int index) {
  // Reads are big-endian and widened to 64 bits, so an offset plus a length from the file cannot
  // wrap around.
  auto be16 = [&](uint64_t o) { return uint64_t(d[o]) << 8 | d[o + 1]; };
  auto be32 = [&](uint64_t o) { return be16(o) << 16 | be16(o + 2); };
  if (size < 12 || index < 0) return false;
  uint64_t start = 0;
  if (std::memcmp(d, "ttcf", 4) == 0) {
    // In a collection the face count sits at byte 8 and the face offsets start at byte 12; face 2
    // needs the file to hold at least 12 + 4 * 3 = 24 bytes.
    const uint64_t fonts = be32(8);
    if (uint64_t(index) >= fonts || 12 + 4 * (uint64_t(index) + 1) > size) return false;
    start = be32(12 + 4 * uint64_t(index));
  }
  if (start + 12 > size) return false;
  const uint64_t tables = be16(start + 4);
  // Each table record is 16 bytes, holding the table's offset at +8 and its length at +12.
  if (start + 12 + 16 * tables > size) return false;
  for (uint64_t i = 0; i < tables; ++i) {
    const uint64_t rec = start + 12 + 16 * i;
    if (be32(rec + 8) + be32(rec + 12) > size) return false;
  }
  return true;
}

// One parsed face with a lazily filled advance table for the Basic Multilingual Plane.
struct Face {
  Mapping file{};
  stbtt_fontinfo info{};
  int units_per_em{1000};
  int ascent{0};
  int descent{0};
  int line_gap{0};
  std::mutex mu{};
  // Filled on the first query in the plane, with 65536 slots; code points above it are looked up
  // on every call.
  std::vector<int32_t> bmp{};  // advance in font units; -1 unknown, -2 no glyph

  // Advance in font units, or -1 when the face has no glyph for cp.
  int advance_units(char32_t cp) {
    // The lock covers both the table fill and the stb lookup, so callers sharing a face never fill
    // a slot twice at once.
    std::lock_guard lock(mu);
    if (cp < 0x10000) {
      if (bmp.empty()) bmp.assign(0x10000, -1);
      int32_t& slot = bmp[cp];
      if (slot == -1) slot = lookup(cp);
      return slot == -2 ? -1 : slot;
    }
    int v = lookup(cp);
    return v == -2 ? -1 : v;
  }

 private:
  int32_t lookup(char32_t cp) {
    int glyph = stbtt_FindGlyphIndex(&info, static_cast<int>(cp));
    // Glyph 0 is the missing-glyph glyph, recorded as -2 so the slot is not looked up again.
    if (glyph == 0) return -2;
    int adv = 0;
    int lsb = 0;
    stbtt_GetGlyphHMetrics(&info, glyph, &adv, &lsb);
    return adv;
  }
};

[[nodiscard]] bkl_core::Result<std::shared_ptr<Face>> load_face(const std::string& path, int index) {
  auto face = std::make_shared<Face>();
  // The face owns the mapping that `info` points into, so the parsed data lives exactly as long as
  // the face.
  BKL_TRY(map_font(path, face->file));
  auto* raw = static_cast<const unsigned char*>(face->file.data);
  if (!tables_inside(raw, face->file.size, index)) {
    return bkl_core::fail(fmt::format("font not readable: {} (face {})", path, index));
  }
  int offset = stbtt_GetFontOffsetForIndex(raw, index);
  if (offset < 0 || !stbtt_InitFont(&face->info, raw, offset)) {
    return bkl_core::fail(fmt::format("font not readable: {} (face {})", path, index));
  }
  // The em size: the scale that maps the em square to one pixel, inverted.
  float em_scale = stbtt_ScaleForMappingEmToPixels(&face->info, 1.0f);
  // For a 2048-unit em the scale is 1/2048 and this rounds back to 2048; a non-positive scale
  // falls back to 1000.
  face->units_per_em = em_scale > 0 ? static_cast<int>(1.0f / em_scale + 0.5f) : 1000;
  // These stay in font units, with descent negative, and are scaled per request in `line_metrics`.
  stbtt_GetFontVMetrics(&face->info, &face->ascent, &face->descent, &face->line_gap);
  return face;
}

struct Faces {
  // Slots follow the first seven `FaceId` values; the emoji face is kept apart as an advance table
  // only.
  std::array<std::shared_ptr<Face>, 7> by_id{};
  std::optional<sfnt::Advances> emoji{};
  Face& get(FaceId id) { return *by_id[static_cast<size_t>(id)]; }
  bool emoji_has(char32_t cp) const { return emoji && emoji->advance_units(cp) >= 0; }
};

FaceId primary(const FontSpec& f) {
  // Any non-zero weight index, semibold or bold, takes the heavier face.
  if (f.monospace) return f.weight_index ? FaceId::MonoBold : FaceId::Mono;
  return f.weight_index ? FaceId::InterSemiBold : FaceId::InterRegular;
}

FaceId fallback(const FontSpec& f) { return f.weight_index ? FaceId::CjkBold : FaceId::Cjk; }

}  // namespace

FontProvider fixed_font_provider() {
  FontProvider p;
  p.line_metrics = [](const FontSpec& f) { return LineMetrics{0.8 * f.size, 0.2 * f.size, 0}; };
  p.advance = [](const FontSpec& f, char32_t cp) {
    if (zero_width(cp)) return 0.0;
    return utf16::is_east_asian_wide(cp) ? f.size : 0.6 * f.size;
  };
  p.has_glyph = [](const FontSpec&, char32_t) { return true; };
  p.face_for = [](const FontSpec& f, char32_t cp) { return utf16::is_east_asian_wide(cp) ? fallback(f) : primary(f); };
  return p;
}

FontPaths default_font_paths() {
  namespace ff = bkl_core::font_files;
  FontPaths p{std::string(ff::INTER_REGULAR), std::string(ff::INTER_SEMIBOLD), std::string(ff::DEJAVU_MONO),
              std::string(ff::DEJAVU_MONO_BOLD),  std::string(ff::NOTO_CJK),       std::string(ff::NOTO_CJK_BOLD),
              std::string(ff::SYMBOLS),           ff::CJK_SIMPLIFIED};
  p.emoji = std::string(ff::EMOJI);
  return p;
}

bkl_core::Result<FontProvider> truetype_font_provider(const FontPaths& paths) {
  if (paths.inter_regular.empty()) return bkl_core::fail("font not found: no regular face given");
  auto faces = std::make_shared<Faces>();
  // The order matches `FaceId`, so entry k fills slot k; the CJK pair uses the collection index.
  const std::array<std::pair<const std::string*, int>, 7> wanted{{{&paths.inter_regular, 0},
                                                                  {&paths.inter_semibold, 0},
                                                                  {&paths.mono, 0},
                                                                  {&paths.mono_bold, 0},
                                                                  {&paths.cjk, paths.cjk_face_index},
                                                                  {&paths.cjk_bold, paths.cjk_face_index},
                                                                  {&paths.symbols, 0}}};
  for (size_t k = 0; k < wanted.size(); ++k) {
    if (wanted[k].first->empty()) continue;
    // The first face that fails aborts the whole provider with its error.
    faces->by_id[k] = BKL_TRY(load_face(*wanted[k].first, wanted[k].second));
  }
  // Stand-ins for faces not given: bold takes regular, mono and CJK take the regular face.
  auto& f = faces->by_id;
  if (!f[1]) f[1] = f[0];
  if (!f[2]) f[2] = f[0];
  // The bold mono face takes the mono slot, which may itself already be the regular face.
  if (!f[3]) f[3] = f[2];
  if (!f[4]) f[4] = f[0];
  if (!f[5]) f[5] = f[4];
  if (!f[6]) f[6] = f[4];
  if (!paths.emoji.empty()) {
    // An unreadable emoji file is not an error: symbols then stand in for emoji.
    if (auto e = sfnt::read_advances(paths.emoji)) faces->emoji = std::move(*e);
  }

  FontProvider p;
  p.line_metrics = [faces](const FontSpec& spec) {
    Face& face = faces->get(primary(spec));
    double s = spec.size / face.units_per_em;
    // For a 14 pt request on a 2048-unit face with ascent 1984 the ascent is 1984 * 14 / 2048 ≈
    // 13.56 pt; descent is negated to be positive.
    return LineMetrics{face.ascent * s, -face.descent * s, face.line_gap * s};
  };
  p.face_for = [faces](const FontSpec& spec, char32_t cp) {
    FaceId id = primary(spec);
    if (zero_width(cp) || faces->get(id).advance_units(cp) >= 0) return id;
    if (faces->get(fallback(spec)).advance_units(cp) >= 0) return fallback(spec);
    if (faces->emoji_has(cp)) return FaceId::Emoji;
    if (faces->get(FaceId::Symbols).advance_units(cp) >= 0) return FaceId::Symbols;
    // When no face has the glyph, the request's face draws it, matching the replacement advance
    // below.
    return id;
  };
  p.advance = [faces](const FontSpec& spec, char32_t cp) {
    if (zero_width(cp)) return 0.0;
    Face* face = &faces->get(primary(spec));
    int units = face->advance_units(cp);
    if (units < 0) {
      face = &faces->get(fallback(spec));
      units = face->advance_units(cp);
    }
    // Emoji advances are scaled by the emoji table's own em size, not by the fallback face's.
    if (units < 0 && faces->emoji_has(cp)) return faces->emoji->advance_units(cp) * spec.size / faces->emoji->units_per_em;
    if (units < 0) {
      face = &faces->get(FaceId::Symbols);
      units = face->advance_units(cp);
    }
    if (units < 0) {
      // Drawn as the replacement character of the primary face.
      face = &faces->get(primary(spec));
      units = std::max(face->advance_units(0xFFFD), 0);
      // Without a U+FFFD glyph the advance is half an em: 14 pt on a 2000-unit face gives 1000
      // units, so 7 pt.
      if (units == 0) units = face->units_per_em / 2;
    }
    return units * spec.size / face->units_per_em;
  };
  // Only the primary face is asked, so a glyph found in a fallback still answers false.
  p.has_glyph = [faces](const FontSpec& spec, char32_t cp) { return faces->get(primary(spec)).advance_units(cp) >= 0; };
  return p;
}

}  // namespace bkl_sys

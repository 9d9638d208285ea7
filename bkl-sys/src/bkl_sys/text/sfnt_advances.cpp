/*
 * Reads a font file's table directory and loads just the head, hhea, hmtx and cmap tables. From
 * them it builds an Advances: units per em, one advance per horizontal-metrics record, and the
 * sorted groups of the first format 12 Unicode map found. advance_units then finds a character's
 * group by binary search and indexes the advances by the glyph that group yields.
 */
#include "bkl_sys/text/sfnt_advances.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <fstream>
#include <string_view>
#include <map>

namespace bkl_sys::sfnt {

namespace {

uint32_t be16(const std::string& b, size_t at) {
  // An offset past the end reads as 0 instead of failing; for example, be16 of a 3-byte string at
  // offset 2 gives 0.
  return at + 2 <= b.size() ? uint32_t(uint8_t(b[at])) << 8 | uint8_t(b[at + 1]) : 0;
}
uint32_t be32(const std::string& b, size_t at) { return be16(b, at) << 16 | be16(b, at + 2); }

bool read_at(std::ifstream& in, uint64_t offset, uint64_t length, std::string& out) {
  // Caps a single read at 64 << 20 = 67,108,864 bytes, so a corrupt length field cannot ask for a
  // huge buffer.
  if (length > (64u << 20)) return false;  // no table of these is that large
  out.assign(size_t(length), '\0');
  in.seekg(std::streamoff(offset));
  return bool(in.read(out.data(), std::streamsize(length)));
}

}  // namespace

int Advances::advance_units(char32_t cp) const {
  // upper_bound gives the first group starting after cp, so the group just before it is the only
  // one that can contain cp. For example, with a group 0x20..0x7E mapped to glyph 3, cp 0x41 gives
  // glyph 3 + 0x21 = 36.
  auto it = std::upper_bound(groups.begin(), groups.end(), uint32_t(cp),
                             [](uint32_t c, const Group& g) { return c < g.first; });
  if (it == groups.begin()) return -1;
  const Group& g = *--it;
  if (cp > g.last) return -1;
  const uint32_t glyph = g.glyph + (uint32_t(cp) - g.first);
  // Glyph 0 is the font's missing-glyph slot, so it counts as unmapped.
  if (glyph == 0 || advances.empty()) return -1;
  // hmtx holds full records only for the first numberOfHMetrics glyphs, so later glyphs share the
  // last record's advance.
  return advances[std::min<size_t>(glyph, advances.size() - 1)];
}

bkl_core::Result<Advances> read_advances(const std::string& path) {
  auto bad = [&](std::string_view why) { return bkl_core::fail(fmt::format("font not readable: {} ({})", path, why)); };
  std::ifstream in(path, std::ios::binary);
  if (!in) return bkl_core::fail(fmt::format("font not found: {}", path));
  std::string head;
  if (!read_at(in, 0, 12, head)) return bad("no table directory");
  const uint32_t tables = be16(head, 4);
  std::string dir;
  if (!read_at(in, 12, uint64_t(tables) * 16, dir)) return bad("no table directory");
  std::map<std::string, std::string> t;
  for (uint32_t i = 0; i < tables; ++i) {
    std::string tag = dir.substr(size_t(i) * 16, 4);
    if (tag != "head" && tag != "hhea" && tag != "hmtx" && tag != "cmap") continue;
    // Each directory record is 16 bytes, with the table's offset at byte 8 and its length at byte
    // 12. Tables that are missing stay as empty strings in t and fail the size check below.
    if (!read_at(in, be32(dir, i * 16 + 8), be32(dir, i * 16 + 12), t[tag])) return bad("table " + tag);
  }
  if (t["head"].size() < 54 || t["hhea"].size() < 36 || t["cmap"].size() < 4) return bad("missing tables");

  Advances a;
  // unitsPerEm sits at byte 18 of head, and numberOfHMetrics at byte 34 of hhea.
  a.units_per_em = int(be16(t["head"], 18));
  const uint32_t metrics = be16(t["hhea"], 34);
  const std::string& hmtx = t["hmtx"];
  if (a.units_per_em <= 0 || metrics == 0 || hmtx.size() < size_t(metrics) * 4) return bad("horizontal metrics");
  for (uint32_t g = 0; g < metrics; ++g) a.advances.push_back(uint16_t(be16(hmtx, g * 4)));

  // The Unicode full-repertoire map (Windows 3/10 or Unicode 0/4, 0/6), format 12.
  const std::string& cmap = t["cmap"];
  // The loop stops at the first full-repertoire format 12 subtable, because a.groups is no longer
  // empty.
  for (uint32_t i = 0, n = be16(cmap, 2); i < n && a.groups.empty(); ++i) {
    const uint32_t platform = be16(cmap, 4 + i * 8), encoding = be16(cmap, 6 + i * 8);
    const uint32_t at = be32(cmap, 8 + i * 8);
    const bool full = (platform == 3 && encoding == 10) || (platform == 0 && (encoding == 4 || encoding == 6));
    if (!full || be16(cmap, at) != 12) continue;
    const uint32_t groups = be32(cmap, at + 12);
    // The check is done in 64 bits so that a huge group count cannot wrap past the table's size.
    if (uint64_t(at) + 16 + uint64_t(groups) * 12 > cmap.size()) return bad("character map");
    for (uint32_t k = 0; k < groups; ++k) {
      const size_t g = at + 16 + size_t(k) * 12;
      a.groups.push_back({be32(cmap, g), be32(cmap, g + 4), be32(cmap, g + 8)});
    }
  }
  if (a.groups.empty()) return bad("no full Unicode character map");
  // Sorted by first character because advance_units binary-searches on it.
  std::sort(a.groups.begin(), a.groups.end(), [](const Advances::Group& x, const Advances::Group& y) { return x.first < y.first; });
  return a;
}

}  // namespace bkl_sys::sfnt

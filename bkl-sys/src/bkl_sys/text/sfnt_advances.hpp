#pragma once
// Which characters a font file maps and how far each advances, read from its character map and
// horizontal metrics alone. For faces the TrueType reader cannot open (colour emoji kept as
// bitmaps, with no outlines) whose characters layout must still measure as the window draws them.
#include <cstdint>
#include <string>
#include <vector>

#include "bkl_core/result.hpp"

namespace bkl_sys::sfnt {

struct Advances {
  int units_per_em{0};
  // Advance in font units, or -1 when the face has no glyph for cp.
  int advance_units(char32_t cp) const;

  struct Group {
    uint32_t first, last, glyph;  // characters first..last map to glyph, glyph + 1, ...
  };
  std::vector<Group> groups{};       // sorted, from the Unicode full-repertoire map
  std::vector<uint16_t> advances{};  // by glyph; later glyphs take the last one
};

// Reads only the tables it needs (head, hhea, hmtx and the format 12 character map); a file
// without them is an error naming its path.
[[nodiscard]] bkl_core::Result<Advances> read_advances(const std::string& path);

}  // namespace bkl_sys::sfnt

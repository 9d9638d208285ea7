#pragma once
// Font metrics behind one small callback interface, so that layout can run on fixed metrics in
// tests and on the real TrueType faces in the application. Sizes are em sizes in points: a 14 pt
// font has an em of 14 points, as on the platform the editor was designed for.
#include <functional>
#include <memory>
#include <string>

#include "bkl_core/result.hpp"
#include "bkl_sys/text/attributes.hpp"

namespace bkl_sys {

struct LineMetrics {
  double ascent{0};   // above the baseline
  double descent{0};  // below the baseline, positive
  double leading{0};
  double line_height() const { return ascent + descent + leading; }
};

// The faces a font request can be drawn with.
enum class FaceId : uint8_t { InterRegular, InterSemiBold, Mono, MonoBold, Cjk, CjkBold, Symbols, Emoji };

struct FontProvider {
  std::function<LineMetrics(const FontSpec&)> line_metrics{};
  // Advance of a code point in points, taken from the face that draws it.
  std::function<double(const FontSpec&, char32_t)> advance{};
  // Whether the request's own face (not its fallback) has the glyph.
  std::function<bool(const FontSpec&, char32_t)> has_glyph{};
  // The face that draws a code point: the request's face, else its fallback.
  std::function<FaceId(const FontSpec&, char32_t)> face_for{};
};

// Test metrics: ascent 0.8 em, descent 0.2 em, no leading; advance 0.6 em, 1 em for East Asian
// wide characters, 0 for combining marks and line breaks.
FontProvider fixed_font_provider();

struct FontPaths {
  std::string inter_regular{};
  std::string inter_semibold{};
  std::string mono{};
  std::string mono_bold{};
  std::string cjk{};
  std::string cjk_bold{};
  std::string symbols{};  // symbols beyond the other faces (calendar, repeat signs)
  int cjk_face_index{2};  // Simplified Chinese in the Noto Sans CJK collections
  // Colour emoji, ahead of the symbols face: the windows draw the task markers from it, so text
  // measures them at its advances. Only its metrics are read; when it cannot be, symbols stand in.
  std::string emoji{};
};

// Where Debian's fonts-inter, fonts-dejavu-core, fonts-noto-cjk, fonts-symbola and
// fonts-noto-color-emoji put the faces.
FontPaths default_font_paths();

// Loads every face named in `paths` (empty paths are skipped: the regular face stands in for a
// missing bold one). A face that cannot be read or parsed is an error naming its path.
[[nodiscard]] bkl_core::Result<FontProvider> truetype_font_provider(const FontPaths& paths = default_font_paths());

}  // namespace bkl_sys

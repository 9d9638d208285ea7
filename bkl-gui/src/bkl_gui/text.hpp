#pragma once
// Text layout: fonts by size and family, rows of positioned glyphs, wrapping, elision with "…"
// and zero-width format characters. Glyph metrics come from a Fonts record, so the same layout
// code runs on the real atlas and on the fixed-advance fonts of the tests.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bkl_gui/color.hpp"
#include "bkl_gui/geometry.hpp"

namespace bkl_gui {

struct FontFamily {
  enum class Kind { Proportional, Monospace, Named };
  Kind kind{Kind::Proportional};
  std::string name{};  // for Named ("bkl-bold")

  static FontFamily proportional() { return {}; }
  static FontFamily monospace() { return {Kind::Monospace, {}}; }
  static FontFamily named(std::string n) { return {Kind::Named, std::move(n)}; }
  auto operator<=>(const FontFamily&) const = default;
};

struct FontId {
  float size{14};
  FontFamily family{};
  static FontId proportional(float size) { return {size, FontFamily::proportional()}; }
  static FontId monospace(float size) { return {size, FontFamily::monospace()}; }
  auto operator<=>(const FontId&) const = default;
};

struct FontMetrics {
  float ascent{0};      // baseline below the row top
  float descent{0};     // below the baseline
  float row_height{0};  // distance between rows
};

// The source of glyph metrics. advance() may note code points it lacks, so that the real
// implementation can add them to its atlas before the next frame.
struct Fonts {
  std::function<float(const FontId&, char32_t)> advance{};
  std::function<FontMetrics(const FontId&)> metrics{};
};

// Deterministic metrics for tests: proportional glyphs advance size/2 (wide East Asian ones and
// emoji a full size), monospace ones 0.6 x size; ascent = size, descent = size/4.
Fonts fixed_fonts();
bool is_wide_char(char32_t cp);

// Invisible format characters (U+200B-U+200F, U+2066-U+2069, U+FEFF): no advance and no ink.
bool is_zero_width(char32_t cp);

inline constexpr std::string_view ELLIPSIS = "\u2026";

struct LayoutJob {
  std::string text{};
  FontId font{};
  Color32 color{};
  float wrap_width{INF};  // rows break before exceeding this width
  size_t max_rows{SIZE_MAX};
  bool elide{false};      // mark text cut by max_rows or the width of a single row with "…"
  bool strikethrough{false};
  // Drawn slanted: each glyph's ink moves right by shear x its height above the baseline (there
  // is no italic face; the editor's italic is a 0.25 shear). Layout is unchanged.
  float shear{0};
};

struct Glyph {
  char32_t ch{0};
  size_t index{0};  // character (code point) index in the job's text
  float x{0};       // left edge, relative to the galley
  float width{0};
  bool visible{true};   // false for zero-width characters and line feeds
  bool ellipsis{false};  // the "…" added by elision
};

struct Row {
  Rect rect{};  // relative to the galley's top-left
  std::vector<Glyph> glyphs{};
  size_t char_begin{0};
  size_t char_end{0};  // one past the last source character of the row (the line feed included)
  bool ends_with_newline{false};
};

struct Galley {
  LayoutJob job{};
  std::vector<Row> rows{};
  Vec2 size{};
  FontMetrics metrics{};
  bool elided{false};
  size_t char_count{0};

  // The caret rectangle (zero width, one row high) before the character at index.
  Rect pos_from_char(size_t index) const;
  // The character index whose caret position is nearest to pos.
  size_t char_at(Vec2 pos) const;
  // The text as shown, with "…" where elided.
  std::string shown_text() const;
};

Galley layout(const Fonts& fonts, LayoutJob job);
// Width of a text on one row without elision.
float text_width(const Fonts& fonts, std::string_view text, const FontId& font);

}  // namespace bkl_gui

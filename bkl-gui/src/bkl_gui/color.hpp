#pragma once
// Colours as premultiplied red, green, blue, alpha bytes, with the arithmetic window passes use.
#include <array>
#include <cstdint>

namespace bkl_gui {

struct Color32 {
  uint8_t r{0};
  uint8_t g{0};
  uint8_t b{0};
  uint8_t a{0};

  static constexpr Color32 from_rgb(uint8_t r, uint8_t g, uint8_t b) { return {r, g, b, 255}; }
  // 0xRRGGBB, opaque.
  static constexpr Color32 from_hex(uint32_t rgb) {
    return {uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb), 255};
  }
  static constexpr Color32 from_rgba_premultiplied(uint8_t r, uint8_t g, uint8_t b, uint8_t a) { return {r, g, b, a}; }
  // Straight (not premultiplied) channels, as colour pickers and images give them.
  static Color32 from_rgba_unmultiplied(uint8_t r, uint8_t g, uint8_t b, uint8_t a);
  static constexpr Color32 from_gray(uint8_t l) { return {l, l, l, 255}; }

  static const Color32 TRANSPARENT;
  static const Color32 BLACK;
  static const Color32 WHITE;

  constexpr bool is_transparent() const { return r == 0 && g == 0 && b == 0 && a == 0; }
  constexpr bool is_opaque() const { return a == 255; }

  // Each byte times f with the fraction dropped, at most 255 (a negative factor gives 0).
  Color32 scaled(float f) const;
  // Each byte times f, plus 0.5, fraction dropped, at most 255.
  Color32 scaled_round(float f) const;
  // Each byte mixed as x + (y - x) * t, rounded half away from zero, clamped to 0..255.
  static Color32 lerp(Color32 x, Color32 y, float t);
  // WCAG relative luminance of the colour's straight RGB, 0..1.
  double relative_luminance() const;
  // Straight-alpha bytes for renderers that blend with source alpha.
  std::array<uint8_t, 4> to_unmultiplied() const;

  bool operator==(const Color32&) const = default;
};

inline constexpr Color32 Color32::TRANSPARENT{0, 0, 0, 0};
inline constexpr Color32 Color32::BLACK{0, 0, 0, 255};
inline constexpr Color32 Color32::WHITE{255, 255, 255, 255};

}  // namespace bkl_gui

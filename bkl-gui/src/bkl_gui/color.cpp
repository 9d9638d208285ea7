/*
 * Conversions and arithmetic on premultiplied colour bytes: straight alpha in and out, scaling,
 * mixing and luminance.
 */
#include "bkl_gui/color.hpp"

#include <algorithm>
#include <cmath>

namespace bkl_gui {
namespace {

uint8_t clamp_byte(double v) { return uint8_t(std::clamp(v, 0.0, 255.0)); }

double linear_channel(uint8_t c) {
  double s = c / 255.0;
  // The sRGB transfer curve from an encoded byte to linear light, as WCAG luminance uses.
  return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
}

}  // namespace

Color32 Color32::from_rgba_unmultiplied(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  if (a == 255) return {r, g, b, 255};
  // Premultiplies with rounding to nearest; for example, c 255 and a 128 give (32640 + 127) / 255
  // = 128.
  auto mul = [a](uint8_t c) { return uint8_t((unsigned(c) * a + 127) / 255); };
  return {mul(r), mul(g), mul(b), a};
}

Color32 Color32::scaled(float f) const {
  auto s = [f](uint8_t c) { return clamp_byte(std::trunc(double(c) * f)); };
  return {s(r), s(g), s(b), s(a)};
}

Color32 Color32::scaled_round(float f) const {
  auto s = [f](uint8_t c) { return clamp_byte(std::trunc(double(c) * f + 0.5)); };
  return {s(r), s(g), s(b), s(a)};
}

Color32 Color32::lerp(Color32 x, Color32 y, float t) {
  auto m = [t](uint8_t p, uint8_t q) { return clamp_byte(std::round(double(p) + (double(q) - double(p)) * t)); };
  return {m(x.r, y.r), m(x.g, y.g), m(x.b, y.b), m(x.a, y.a)};
}

double Color32::relative_luminance() const {
  auto u = to_unmultiplied();
  return 0.2126 * linear_channel(u[0]) + 0.7152 * linear_channel(u[1]) + 0.0722 * linear_channel(u[2]);
}

std::array<uint8_t, 4> Color32::to_unmultiplied() const {
  // Alpha 0 returns the bytes as they are, which avoids the division by zero below.
  if (a == 255 || a == 0) return {r, g, b, a};
  // Undoes premultiplication, rounding by adding a/2 and capping at 255; for example, c 64 and a
  // 128 give (16320 + 64) / 128 = 128.
  auto un = [this](uint8_t c) { return uint8_t(std::min(255u, (unsigned(c) * 255 + a / 2) / a)); };
  return {un(r), un(g), un(b), a};
}

}  // namespace bkl_gui

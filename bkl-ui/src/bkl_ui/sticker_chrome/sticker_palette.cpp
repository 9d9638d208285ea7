/*
 * Maps a note's colour name to a paper colour and builds the chrome palette for that paper from
 * the current theme. Named papers come from a fixed table matched by exact name; no name, or any
 * other name, falls back to the theme's sticker paper. with_fade scales a whole palette toward
 * transparency for the dimmed sticker. Each call reads theme::current(), so a theme switch shows
 * on the next call.
 */
#include "bkl_ui/sticker_chrome/sticker_palette.hpp"

#include <array>
#include <cmath>

#include "bkl_ui/look/theme.hpp"

namespace bkl_ui::sticker_chrome {

namespace {

struct Named {
  std::string_view name;
  uint32_t rgb;
};
constexpr std::array<Named, 5> PAPERS{Named{"sky", 0xD9ECFA}, Named{"mint", 0xD6F5E3}, Named{"pink", 0xFADFE9},
                                      Named{"lilac", 0xE7DFF8}, Named{"peach", 0xFFE4D2}};

const Named* named(std::optional<std::string_view> color) {
  if (!color) return nullptr;
  for (const auto& n : PAPERS) {
    if (n.name == *color) return &n;
  }
  return nullptr;
}

// Scales and rounds half up. Results that are zero, negative or NaN become 0, and results of 255
// or more are capped at 255. For example, 201 at f = 0.5 gives 101.0, so 101.
uint8_t fade_byte(uint8_t b, float f) {
  float v = float(b) * f + 0.5f;
  if (!(v > 0)) return 0;
  return v >= 255 ? 255 : uint8_t(v);
}

Color32 fade(Color32 c, float f) {
  return {fade_byte(c.r, f), fade_byte(c.g, f), fade_byte(c.b, f), fade_byte(c.a, f)};
}

// Pal is filled positionally, so this argument order must match the member order in Pal. Only
// hover comes from the caller, not from the theme palette.
Pal from_palette(const theme::StickerPalette& p, Color32 hover) {
  return Pal{p.ink,     p.ink_soft, p.ink_faint, p.icon,   p.done, p.done_fill,
             p.alert_fill, p.alert, hover,       p.divider, p.press, p.border, p.grip, p.grip_hover};
}

}  // namespace

Pal Pal::with_fade(float f) const {
  if (f >= 1.0f) return *this;
  return Pal{fade(ink, f),    fade(ink_soft, f), fade(ink_faint, f), fade(icon, f),  fade(done, f),
             fade(done_fill, f), fade(alert_fill, f), fade(alert, f), fade(hover, f), fade(divider, f),
             fade(press, f),  fade(border, f),  fade(grip, f),      fade(grip_hover, f)};
}

Color32 paper_for(std::optional<std::string_view> color) {
  if (const Named* n = named(color)) return Color32::from_hex(n->rgb);
  return theme::current()[theme::Slot::StickerPaper];
}

// A named paper hovers with ControlFill; the theme's own paper hovers with FaintBackground.
Color32 paper_hover_for(std::optional<std::string_view> color) {
  return theme::current()[named(color) ? theme::Slot::ControlFill : theme::Slot::FaintBackground];
}

Pal pal_for(std::optional<std::string_view> color) {
  return from_palette(theme::sticker_pal(paper_for(color)), paper_hover_for(color));
}

// Matches pal_for with no colour or an unknown name: StickerPaper as the paper and FaintBackground
// as the hover.
Pal theme_pal() {
  const theme::Theme& th = theme::current();
  return from_palette(theme::sticker_pal(th[theme::Slot::StickerPaper]), th[theme::Slot::FaintBackground]);
}

}  // namespace bkl_ui::sticker_chrome

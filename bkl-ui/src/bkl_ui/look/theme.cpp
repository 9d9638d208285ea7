/*
 * Holds the colour themes as arrays indexed by Slot and picks the current one by an atomic index
 * that set_current writes and current reads. Colour helpers work on sRGB bytes: luminance decides
 * whether a paper is light, while mix_rgb and premultiplied_at derive hover tints, aged papers and
 * translucent strokes. cached_style builds the toolkit Style for a variant from the current theme
 * and keeps the last one under a mutex, rebuilding only when the variant or theme index changes.
 */
#include "bkl_ui/look/theme.hpp"
#include "bkl_core/trace.hpp"
#include "bkl_ui/i18n.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>

namespace bkl_ui::theme {

namespace {

using bkl_gui::CornerRadius;
using bkl_gui::Stroke;
using bkl_gui::Style;

constexpr Color32 hex(uint32_t v) { return Color32::from_hex(v); }

constexpr std::array<Color32, SLOT_COUNT> PAPER_COLORS{
    hex(0xfbf9f4), hex(0xf2ede3), hex(0xe9e1d2), hex(0xe9e3d7), hex(0xffffff), hex(0x2b2723), hex(0x6f675c),
    hex(0xb4aa99), hex(0xfbf9f4), hex(0x2b2723), hex(0x6f675c), hex(0xf7e2e2), hex(0x8f8a7d), hex(0xc8c3b6),
    hex(0x2f6b4f), hex(0xffffff), hex(0x7fc7a3), hex(0xe4efe7), hex(0xd9e8df), hex(0x275b43), hex(0x1f4e38),
    hex(0xb03a3a), hex(0xb4483c), hex(0xf6f0e0), hex(0xf2e9d2), hex(0xf0e7cd), hex(0x2b2723)};

constexpr std::array<Color32, SLOT_COUNT> INK_COLORS{
    hex(0x28241c), hex(0x37322a), hex(0x464035), hex(0x191612), hex(0x1c1915), hex(0xece7dc), hex(0xa89e8f),
    hex(0x807869), hex(0x28241c), hex(0xece7dc), hex(0xa89e8f), hex(0x46302b), hex(0x938d80), hex(0x57524a),
    hex(0x7fbf9a), hex(0x1e2a21), hex(0x9ad4b2), hex(0x2c4234), hex(0x33503e), hex(0x6bb18c), hex(0x5ba37d),
    hex(0xe29a93), hex(0xd98275), hex(0x302a1e), hex(0x352f20), hex(0x3a3220), hex(0xece7dc)};

constexpr std::array<Color32, SLOT_COUNT> CREAM_COLORS{
    hex(0xfaf3df), hex(0xf1e7cf), hex(0xe8dbbb), hex(0xe3d5b0), hex(0xffffff), hex(0x2b2723), hex(0x6f675c),
    hex(0xb4aa99), hex(0xfaf3df), hex(0x2b2723), hex(0x6f675c), hex(0xf7e2e2), hex(0x8f8a7d), hex(0xc8c3b6),
    hex(0x2f6b4f), hex(0xffffff), hex(0x7fc7a3), hex(0xe4efe7), hex(0xd9e8df), hex(0x275b43), hex(0x1f4e38),
    hex(0xb03a3a), hex(0xb4483c), hex(0xf6f0e0), hex(0xf2e9d2), hex(0xf0e7cd), hex(0x2b2723)};

constexpr std::array<Color32, SLOT_COUNT> SAGE_COLORS{
    hex(0xedf1e8), hex(0xdfe6d9), hex(0xd1dbca), hex(0xcbd5c2), hex(0xffffff), hex(0x2b2723), hex(0x6f675c),
    hex(0xb4aa99), hex(0xedf1e8), hex(0x2b2723), hex(0x6f675c), hex(0xf7e2e2), hex(0x8f8a7d), hex(0xc8c3b6),
    hex(0x2f6b4f), hex(0xffffff), hex(0x7fc7a3), hex(0xdcebdf), hex(0xd2e2d6), hex(0x275b43), hex(0x1f4e38),
    hex(0xb03a3a), hex(0xb4483c), hex(0xf6f0e0), hex(0xf2e9d2), hex(0xf0e7cd), hex(0x2b2723)};

// The light-paper translucent strokes, fixed rather than derived from slot 26.
constexpr Color32 LIGHT_DIVIDER{4, 3, 3, 26};
constexpr Color32 LIGHT_PRESS{8, 7, 6, 46};
constexpr Color32 LIGHT_BORDER{3, 2, 1, 15};
constexpr Color32 LIGHT_GRIP{7, 6, 6, 41};
constexpr Color32 LIGHT_GRIP_HOVER{12, 11, 10, 71};

// Converts an sRGB byte to linear light: 255 gives 1.0 and 128 about 0.216.
double linear(uint8_t c) {
  double v = c / 255.0;
  return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

// Rounds, then clamps to 0..255, so a mix that overshoots cannot wrap: 255.6 rounds to 256 and is
// clamped to 255.
uint8_t round_byte(double v) {
  double r = std::round(v);  // halves away from zero
  return uint8_t(r < 0 ? 0 : r > 255 ? 255 : r);
}

// Measured in linear light, so mid-grey (128, 128, 128), at about 0.216, counts as dark.
bool is_light(Color32 c) { return relative_luminance(c) > 0.5; }

// Holds one cached style only; asking for another variant or theme replaces it.
struct StyleCache {
  std::mutex mutex;
  std::optional<Style> style;
  StyleVariant variant{StyleVariant::Sticker};
  uint8_t theme{0};
};

StyleCache& STYLE_CACHE() {
  static StyleCache cache;
  return cache;
}

}  // namespace

// Index 0 is the fallback theme for unknown ids, and the array order gives the index that CURRENT
// stores.
const std::array<Theme, 4> THEMES{Theme{"paper", PAPER_COLORS, false}, Theme{"ink", INK_COLORS, true},
                                  Theme{"cream", CREAM_COLORS, false}, Theme{"sage", SAGE_COLORS, false}};
// A second copy of the paper theme, so aged_paper can take light tones from it whatever theme is
// current.
const Theme PAPER{"paper", PAPER_COLORS, false};
std::atomic<uint8_t> CURRENT{0};

// Any stored value above 3 reads as 3, so current() always indexes inside THEMES.
uint8_t current_index() { return std::min<uint8_t>(CURRENT.load(std::memory_order_relaxed), 3); }
const Theme& current() { return THEMES[current_index()]; }

// Returns the name actually applied: "ink" for "ink", or "paper" with a logged error for an
// unknown id.
std::string_view set_current(std::string_view id) {
  for (size_t i = 0; i < THEMES.size(); ++i) {
    if (THEMES[i].name == id) {
      CURRENT.store(uint8_t(i), std::memory_order_relaxed);
      return THEMES[i].name;
    }
  }
  bkl_core::trace::err("bkl-ui: unknown theme id \"{}\", falling back to paper\n", id);
  CURRENT.store(0, std::memory_order_relaxed);
  return THEMES[0].name;
}

// An unknown id reads the paper theme's name; id "ink" looks up the key "theme-ink".
std::string theme_name(std::string_view id, std::string_view lang) {
  std::string_view known = THEMES[0].name;
  for (const auto& th : THEMES) {
    if (th.name == id) known = th.name;
  }
  // Only the exact tags choose a Chinese name; any other tag reads the English one.
  const std::string_view tag = lang == "zh-Hans" || lang == "zh-Hant" ? lang : "en";
  return i18n::LOCALES().tr(tag, fmt::format("theme-{}", known), nullptr);
}

double relative_luminance(Color32 c) {
  return 0.2126 * linear(c.r) + 0.7152 * linear(c.g) + 0.0722 * linear(c.b);
}

// Alpha is always 255. Each channel moves t of the way, so 0 towards 200 at t = 0.6 gives 120.
Color32 mix_rgb(Color32 from, Color32 to, double t) {
  auto m = [t](uint8_t p, uint8_t q) { return round_byte(p + (double(q) - double(p)) * t); };
  return {m(from.r, to.r), m(from.g, to.g), m(from.b, to.b), 255};
}

// Scales the colour channels by alpha / 255 and sets that alpha: 255 at alpha 26 gives 26.
Color32 premultiplied_at(Color32 c, uint8_t alpha) {
  auto m = [alpha](uint8_t v) { return round_byte(double(v) * alpha / 255.0); };
  return {m(c.r), m(c.g), m(c.b), alpha};
}

Color32 aged_paper(Color32 paper, bool overdue, int64_t secs) {
  if (!overdue) return paper;
  // 86 400 s is one day and 259 200 s is three; negative ages fall in the first band.
  Slot tone = secs < 86'400 ? Slot::AgedUnderADay : secs < 259'200 ? Slot::AgedUnderThreeDays : Slot::AgedLonger;
  // The paper theme's own background takes the tone unmixed. Other papers move 60% of the way
  // towards the tone: the paper theme's tone when the paper is light, the current theme's when it
  // is dark.
  if (paper == hex(0xfbf9f4)) return PAPER[tone];
  Color32 target = is_light(paper) ? PAPER[tone] : current()[tone];
  return mix_rgb(paper, target, 0.6);
}

StickerPalette sticker_pal(Color32 paper) {
  const Theme& th = current();
  bool light = is_light(paper);
  StickerPalette p;
  p.paper = paper;
  // Hover moves 6% of the way from the paper towards its text colour.
  p.paper_hover = mix_rgb(paper, light ? hex(0x2b2723) : th[Slot::StickerText], 0.06);
  // Light papers get fixed colours, so text on them does not follow a dark current theme.
  if (light) {
    p.ink = hex(0x2b2723);
    p.ink_soft = hex(0x6f675c);
    p.icon = hex(0x8f8a7d);
    p.ink_faint = hex(0xb4aa99);
    p.done = hex(0x2f6b4f);
    p.done_fill = hex(0xe4efe7);
    p.on_done = hex(0xffffff);
    p.alert = hex(0xb03a3a);
    p.alert_fill = hex(0xf7e2e2);
  } else {
    p.ink = th[Slot::StickerText];
    p.ink_soft = th[Slot::StickerWeakText];
    p.icon = th[Slot::Icon];
    p.ink_faint = th[Slot::FaintText];
    p.done = th[Slot::Accent];
    p.done_fill = th[Slot::AccentFill];
    p.on_done = th[Slot::OnAccent];
    p.alert = th[Slot::Alert];
    p.alert_fill = th[Slot::AlertFill];
  }
  // The other branch uses the same alphas as the fixed light strokes (26, 46, 15, 41, 71), but
  // takes the colour from the theme's stroke base.
  if (light || th.name == "paper") {
    p.divider = LIGHT_DIVIDER;
    p.press = LIGHT_PRESS;
    p.border = LIGHT_BORDER;
    p.grip = LIGHT_GRIP;
    p.grip_hover = LIGHT_GRIP_HOVER;
  } else {
    Color32 base = th[Slot::StrokeBase];
    p.divider = premultiplied_at(base, 26);
    p.press = premultiplied_at(base, 46);
    p.border = premultiplied_at(base, 15);
    p.grip = premultiplied_at(base, 41);
    p.grip_hover = premultiplied_at(base, 71);
  }
  return p;
}

Color32 separator_color() {
  const Theme& th = current();
  // Only the paper theme uses the fixed divider; the other themes, light ones included, derive it
  // from their stroke base.
  return th.name == "paper" ? LIGHT_DIVIDER : premultiplied_at(th[Slot::StrokeBase], 26);
}

// Size 13 in the family that font_set fills with the bold faces.
bkl_gui::FontId bold_font() { return {13, bkl_gui::FontFamily::named("bkl-bold")}; }

void tune_sizes(Style& style) {
  using bkl_gui::TextStyle;
  style.text_styles[TextStyle::Small].size = 12;
  style.text_styles[TextStyle::Body].size = 14;
  style.text_styles[TextStyle::Button].size = 13;
  style.text_styles[TextStyle::Heading].size = 18;
}

namespace {

Style build_style(StyleVariant variant, const Theme& th) {
  // Chrome sets extra backgrounds, the hyperlink colour and an opaque selection; the sticker
  // variant only gets a translucent selection at alpha 115.
  const bool chrome = variant == StyleVariant::Chrome;
  Style st;
  st.visuals = th.dark ? bkl_gui::Visuals::dark() : bkl_gui::Visuals::light();
  auto& v = st.visuals;
  Color32 sep = separator_color();
  Color32 text = chrome ? th[Slot::ChromeText] : th[Slot::StickerText];
  Color32 weak = chrome ? th[Slot::ChromeWeakText] : th[Slot::StickerWeakText];
  v.window_fill = v.panel_fill = chrome ? th[Slot::ChromeBackground] : th[Slot::StickerPaper];
  v.override_text_color = text;
  v.weak_text_color = weak;
  if (chrome) {
    v.text_edit_bg_color = th[Slot::FieldBackground];
    v.faint_bg_color = th[Slot::FaintBackground];
    v.extreme_bg_color = th[Slot::ExtremeBackground];
    v.hyperlink_color = th[Slot::Accent];
    v.selection.bg_fill = th[Slot::SelectionFill];
  } else {
    v.selection.bg_fill = premultiplied_at(th[Slot::SelectionFill], 115);
  }
  v.selection.stroke = Stroke{1, text};
  auto set = [](bkl_gui::WidgetVisuals& w, Color32 fill, Stroke outline, Stroke fg) {
    w.bg_fill = w.weak_bg_fill = fill;
    w.bg_stroke = outline;
    w.fg_stroke = fg;
    w.corner_radius = CornerRadius::same(6);
  };
  set(v.widgets.noninteractive, th[Slot::FaintBackground], Stroke{1, sep}, Stroke{1, weak});
  // Inactive, hovered and open widgets look the same: faint fill and no outline.
  for (auto* w : {&v.widgets.inactive, &v.widgets.hovered, &v.widgets.open}) set(*w, th[Slot::FaintBackground], Stroke{}, Stroke{1, text});
  set(v.widgets.active, chrome ? th[Slot::Accent] : th[Slot::AccentFill], Stroke{1, text},
      Stroke{1, chrome ? th[Slot::OnAccent] : th[Slot::StickerText]});
  v.window_stroke = Stroke{1, sep};
  v.popup_shadow = bkl_gui::Shadow{};
  v.window_corner_radius = CornerRadius::same(12);
  v.menu_corner_radius = CornerRadius::same(8);
  st.spacing.item_spacing = chrome ? bkl_gui::Vec2{8, 6} : bkl_gui::Vec2{8, 5};
  st.spacing.button_padding = chrome ? bkl_gui::Vec2{10, 5} : bkl_gui::Vec2{8, 4};
  tune_sizes(st);
  return st;
}

}  // namespace

// The index is read before the lock is taken. The Style is returned by value, so callers may
// change their copy without touching the cache.
Style cached_style(StyleVariant variant) {
  uint8_t idx = current_index();
  auto& cache = STYLE_CACHE();
  std::lock_guard lock(cache.mutex);
  // Also builds on the first call, when nothing is cached yet.
  if (!cache.style || cache.variant != variant || cache.theme != idx) {
    cache.style = build_style(variant, THEMES[idx]);
    cache.variant = variant;
    cache.theme = idx;
  }
  return *cache.style;
}

}  // namespace bkl_ui::theme

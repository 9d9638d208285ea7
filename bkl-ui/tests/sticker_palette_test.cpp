/*
 * Checks how an optional colour name becomes the sticker's paper and hover colours under the
 * current theme, how pal_for builds a whole palette, and how with_fade scales it. The current
 * theme is global state shared by every test, so each test sets the theme it needs and leaves it
 * on "paper" at its end.
 */
#include <gtest/gtest.h>

#include "bkl_ui/look/theme.hpp"
#include "bkl_ui/sticker_chrome/sticker_palette.hpp"

namespace sc = bkl_ui::sticker_chrome;
namespace th = bkl_ui::theme;
using bkl_gui::Color32;

namespace {
// Builds a Color32 from 0xRRGGBB so the expected colours can be written in the tables as plain
// hex.
constexpr Color32 hex(uint32_t v) { return Color32::from_hex(v); }
}  // namespace

// Names match exactly; case, blanks and unknown names fall back to the theme's paper and hover.
TEST(StickerPalette, PaperAndHoverByName) {
  struct Case {
    std::optional<std::string_view> name;
    uint32_t paper, hover;
  };
  // Under "paper", each of the five named colours keeps its own paper, and all five share the
  // hover 0xE9E1D2. A missing name, a different case, a leading or trailing blank, an unknown name
  // or an empty string all fall back to the theme's paper 0xFBF9F4 and hover 0xF2EDE3.
  const Case paper_theme[] = {
      {"sky", 0xD9ECFA, 0xE9E1D2},      {"mint", 0xD6F5E3, 0xE9E1D2}, {"pink", 0xFADFE9, 0xE9E1D2},
      {"lilac", 0xE7DFF8, 0xE9E1D2},    {"peach", 0xFFE4D2, 0xE9E1D2}, {std::nullopt, 0xFBF9F4, 0xF2EDE3},
      {"Mint", 0xFBF9F4, 0xF2EDE3},     {" mint", 0xFBF9F4, 0xF2EDE3}, {"mint ", 0xFBF9F4, 0xF2EDE3},
      {"yellow", 0xFBF9F4, 0xF2EDE3},   {"", 0xFBF9F4, 0xF2EDE3},
  };
  th::set_current("paper");
  for (const auto& c : paper_theme) {
    EXPECT_EQ(sc::paper_for(c.name), hex(c.paper)) << c.name.value_or("(none)");
    EXPECT_EQ(sc::paper_hover_for(c.name), hex(c.hover)) << c.name.value_or("(none)");
  }
  // Under "ink", the unnamed paper and its hover are dark. "mint" keeps its light paper but gets a
  // hover that differs from the one it has under "paper".
  th::set_current("ink");
  EXPECT_EQ(sc::paper_for(std::nullopt), hex(0x28241C));
  EXPECT_EQ(sc::paper_hover_for(std::nullopt), hex(0x37322A));
  EXPECT_EQ(sc::paper_for("mint"), hex(0xD6F5E3));
  EXPECT_EQ(sc::paper_hover_for("mint"), hex(0x464035));
  th::set_current("paper");
}

TEST(StickerPalette, PalOnLightPaper) {
  th::set_current("sage");
  sc::Pal p = sc::pal_for("sky");
  const sc::Pal want{hex(0x2B2723), hex(0x6F675C), hex(0xB4AA99), hex(0x8F8A7D), hex(0x2F6B4F),
                     hex(0xE4EFE7), hex(0xF7E2E2), hex(0xB03A3A), hex(0xD1DBCA),
                     Color32::from_rgba_premultiplied(4, 3, 3, 26),
                     Color32::from_rgba_premultiplied(8, 7, 6, 46),
                     Color32::from_rgba_premultiplied(3, 2, 1, 15),
                     Color32::from_rgba_premultiplied(7, 6, 6, 41),
                     Color32::from_rgba_premultiplied(12, 11, 10, 71)};
  // Pal is compared whole, and `want` is built in field order, so the five translucent entries
  // must stay in their positions.
  EXPECT_EQ(p, want);
  th::set_current("ink");
  EXPECT_EQ(sc::pal_for(std::nullopt).ink, hex(0xECE7DC));  // the ink theme's own paper is dark
  EXPECT_EQ(sc::theme_pal().hover, hex(0x37322A));
  th::set_current("paper");
}

TEST(StickerPalette, FadeScalesEveryByte) {
  th::set_current("paper");
  sc::Pal p = sc::pal_for(std::nullopt);
  // A factor of 1 leaves the palette unchanged, and a factor above 1 does the same, so fading
  // never brightens.
  EXPECT_EQ(p.with_fade(1.0f), p);
  EXPECT_EQ(p.with_fade(1.7f), p);
  sc::Pal half = p.with_fade(0.5f);
  EXPECT_EQ(half.ink, Color32::from_rgba_premultiplied(22, 20, 18, 128));
  EXPECT_EQ(half.divider, Color32::from_rgba_premultiplied(2, 2, 2, 13));  // 1.5 + .5, 3 x .5 + .5, 13.5
  // A zero or negative factor makes every checked colour fully transparent.
  sc::Pal zero = p.with_fade(0.0f);
  sc::Pal neg = p.with_fade(-0.3f);
  for (const sc::Pal& z : {zero, neg}) {
    EXPECT_TRUE(z.ink.is_transparent());
    EXPECT_TRUE(z.grip_hover.is_transparent());
    EXPECT_TRUE(z.hover.is_transparent());
  }
}

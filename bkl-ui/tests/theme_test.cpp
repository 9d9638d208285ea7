/*
 * Checks the theme module against fixed expectations: the colour slot table of each theme,
 * selection of the current theme with a warning on stderr for unknown ids, theme names for each
 * language, aged paper colours, sticker palettes for light and dark papers, cached toolkit styles,
 * and font families for each language. The current theme is global state shared by all tests, so
 * every test that changes it sets "paper" back before it ends, through ThemeScope or an explicit
 * call.
 */
#include <gtest/gtest.h>

#include <set>

#include "bkl_ui/look/fonts.hpp"
#include "bkl_ui/look/theme.hpp"

namespace th = bkl_ui::theme;
using bkl_gui::Color32;

namespace {

constexpr Color32 hex(uint32_t v) { return Color32::from_hex(v); }

// Sets a theme for one scope; the destructor restores "paper", even when an ASSERT ends the test
// early.
struct ThemeScope {
  explicit ThemeScope(std::string_view id) { th::set_current(id); }
  ~ThemeScope() { th::set_current("paper"); }
};

}  // namespace

// A sample of slots per theme, including those where the themes differ from paper (ink
// everywhere; cream in the backgrounds; sage in backgrounds and the light accents 17, 18).
TEST(Theme, SlotTable) {
  // theme indexes THEMES, slot indexes that theme's colour array, and rgb is the expected opaque
  // colour.
  struct Case {
    size_t theme, slot;
    uint32_t rgb;
  };
  const Case cases[] = {
      {0, 0, 0xfbf9f4},  {0, 5, 0x2b2723},  {0, 13, 0xc8c3b6}, {0, 16, 0x7fc7a3}, {0, 22, 0xb4483c},
      {0, 25, 0xf0e7cd}, {0, 26, 0x2b2723}, {1, 0, 0x28241c},  {1, 3, 0x191612},  {1, 4, 0x1c1915},
      {1, 8, 0x28241c},  {1, 9, 0xece7dc},  {1, 15, 0x1e2a21}, {1, 19, 0x6bb18c}, {1, 25, 0x3a3220},
      {1, 26, 0xece7dc}, {2, 0, 0xfaf3df},  {2, 3, 0xe3d5b0},  {2, 8, 0xfaf3df},  {2, 17, 0xe4efe7},
      {3, 0, 0xedf1e8},  {3, 2, 0xd1dbca},  {3, 8, 0xedf1e8},  {3, 17, 0xdcebdf}, {3, 18, 0xd2e2d6},
      {3, 20, 0x1f4e38},
  };
  for (const auto& c : cases) {
    // Printing the theme name and slot makes a failure show which cell differs.
    EXPECT_EQ(th::THEMES[c.theme].colors[c.slot], hex(c.rgb)) << th::THEMES[c.theme].name << " slot " << c.slot;
  }
  for (const auto& t : th::THEMES) {
    for (const auto& col : t.colors) EXPECT_TRUE(col.is_opaque());
    // Only the theme named "ink" may be flagged dark.
    EXPECT_EQ(t.dark, t.name == "ink");
  }
  EXPECT_EQ(th::PAPER.colors, th::THEMES[0].colors);
}

TEST(Theme, SetCurrentTakesExactIdsOnly) {
  // stderr is captured so that the fallback warnings can be compared as exact text.
  testing::internal::CaptureStderr();
  EXPECT_EQ(th::set_current("sage"), "sage");
  EXPECT_EQ(th::current_index(), 3);
  // Ids match case-sensitively: "Paper" is unknown, so it falls back. The return value is the id
  // that was actually applied, not the one asked for.
  EXPECT_EQ(th::set_current("Paper"), "paper");
  EXPECT_EQ(th::current_index(), 0);
  EXPECT_EQ(th::set_current("ink"), "ink");
  // An empty id is unknown as well; each fallback writes exactly one warning line.
  EXPECT_EQ(th::set_current(""), "paper");
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err,
            "bkl-ui: unknown theme id \"Paper\", falling back to paper\n"
            "bkl-ui: unknown theme id \"\", falling back to paper\n");
  // Writes the index directly, bypassing set_current; current() then clamps to the last theme,
  // which is sage at index 3.
  th::CURRENT = 200;  // out of range: readers clamp
  EXPECT_EQ(th::current().name, "sage");
  th::set_current("paper");
}

TEST(Theme, NamesPerLanguage) {
  EXPECT_EQ(th::theme_name("sage", "zh-Hant"), "灰綠");
  EXPECT_EQ(th::theme_name("sage", "zh-Hans"), "灰绿");
  EXPECT_EQ(th::theme_name("paper", "zh-Hant"), "紙白");
  EXPECT_EQ(th::theme_name("ink", "en"), "Ink");
  // The language tag must match exactly, so a lower-case "zh-hans" gets the English name.
  EXPECT_EQ(th::theme_name("cream", "zh-hans"), "Cream");  // only the exact tags select Chinese
  // An unknown theme id still returns a name instead of failing.
  EXPECT_EQ(th::theme_name("nope", "zh-Hans"), "纸白");
}

TEST(Theme, AgedPaper) {
  // The default paper takes the paper theme's tones as they are.
  EXPECT_EQ(th::aged_paper(hex(0xfbf9f4), true, 0), hex(0xf6f0e0));
  EXPECT_EQ(th::aged_paper(hex(0xfbf9f4), true, 86'399), hex(0xf6f0e0));
  EXPECT_EQ(th::aged_paper(hex(0xfbf9f4), true, 90'000), hex(0xf2e9d2));
  // Ages 0 and 86 399 give the same tone f6f0e0, 90 000 gives f2e9d2, and 259 200 gives f0e7cd, so
  // the tone darkens in steps rather than continuously.
  EXPECT_EQ(th::aged_paper(hex(0xfbf9f4), true, 259'200), hex(0xf0e7cd));
  // Other light papers mix 60 % toward the tone: d9ecfa toward f0e7cd.
  EXPECT_EQ(th::aged_paper(hex(0xd9ecfa), true, 300'000), hex(0xe7e9df));
  // Not overdue: unchanged, whatever the age.
  EXPECT_EQ(th::aged_paper(hex(0xd9ecfa), false, 900'000), hex(0xd9ecfa));
  // A dark paper mixes toward the current theme's tone (ink: 302a1e for under a day).
  ThemeScope ink("ink");
  EXPECT_EQ(th::aged_paper(hex(0x28241c), true, 10), th::mix_rgb(hex(0x28241c), hex(0x302a1e), 0.6));
  // The 60 % mix, channel by channel, rounded to nearest: 0x28 -> 0x30 gives 40 + 0.6 * 8 = 44.8,
  // which is 0x2d; 0x24 -> 0x2a gives 39.6, which is 0x28; 0x1c -> 0x1e gives 29.2, which is 0x1d.
  EXPECT_EQ(th::aged_paper(hex(0x28241c), true, 10), hex(0x2d281d));
}

TEST(Theme, StickerPaletteOfLightPaper) {
  for (const char* id : {"paper", "ink", "cream", "sage"}) {
    ThemeScope scope(id);
    // A light paper gets the same palette under all four themes; the theme changes nothing here.
    th::StickerPalette p = th::sticker_pal(hex(0xd9ecfa));
    EXPECT_EQ(p.paper, hex(0xd9ecfa));
    // Per channel: 0xd9 = 217 moves 6 % toward 0x2b = 43, so 217 - 10.44 = 206.56, which is 0xcf;
    // likewise 0xec becomes 0xe0 and 0xfa becomes 0xed.
    EXPECT_EQ(p.paper_hover, hex(0xcfe0ed)) << id;  // 6 % toward 2b2723
    EXPECT_EQ(p.ink, hex(0x2b2723));
    EXPECT_EQ(p.icon, hex(0x8f8a7d));
    EXPECT_EQ(p.on_done, hex(0xffffff));
    EXPECT_EQ(p.alert_fill, hex(0xf7e2e2));
    EXPECT_EQ(p.divider, Color32::from_rgba_premultiplied(4, 3, 3, 26));
    EXPECT_EQ(p.press, Color32::from_rgba_premultiplied(8, 7, 6, 46));
    EXPECT_EQ(p.border, Color32::from_rgba_premultiplied(3, 2, 1, 15));
    EXPECT_EQ(p.grip, Color32::from_rgba_premultiplied(7, 6, 6, 41));
    EXPECT_EQ(p.grip_hover, Color32::from_rgba_premultiplied(12, 11, 10, 71));
  }
}

TEST(Theme, StickerPaletteOfDarkPaper) {
  {
    ThemeScope ink("ink");
    // Slot 8 is the theme's sticker paper, the same slot the sticker style uses as its window
    // fill.
    th::StickerPalette p = th::sticker_pal(th::current().colors[8]);
    EXPECT_EQ(p.ink, hex(0xece7dc));
    EXPECT_EQ(p.ink_soft, hex(0xa89e8f));
    EXPECT_EQ(p.icon, hex(0x938d80));
    EXPECT_EQ(p.ink_faint, hex(0x807869));
    EXPECT_EQ(p.done, hex(0x7fbf9a));
    EXPECT_EQ(p.done_fill, hex(0x2c4234));
    EXPECT_EQ(p.on_done, hex(0x1e2a21));
    EXPECT_EQ(p.alert, hex(0xe29a93));
    EXPECT_EQ(p.alert_fill, hex(0x46302b));
    // On a dark paper the hover mix goes toward the light ink, so it lightens the paper instead of
    // darkening it.
    EXPECT_EQ(p.paper_hover, th::mix_rgb(hex(0x28241c), hex(0xece7dc), 0.06));
    // Slot 26 (ece7dc) premultiplied at 26, 46, 15, 41 and 71.
    EXPECT_EQ(p.divider, Color32::from_rgba_premultiplied(24, 24, 22, 26));
    EXPECT_EQ(p.press, Color32::from_rgba_premultiplied(43, 42, 40, 46));
    EXPECT_EQ(p.border, Color32::from_rgba_premultiplied(14, 14, 13, 15));
    EXPECT_EQ(p.grip, Color32::from_rgba_premultiplied(38, 37, 35, 41));
    EXPECT_EQ(p.grip_hover, Color32::from_rgba_premultiplied(66, 64, 61, 71));
  }
  // A dark paper on the paper theme keeps the fixed translucent values.
  th::StickerPalette p = th::sticker_pal(hex(0x202020));
  EXPECT_EQ(p.ink, hex(0x2b2723));  // slot 9 of paper
  EXPECT_EQ(p.divider, Color32::from_rgba_premultiplied(4, 3, 3, 26));
}

TEST(Theme, StyleOfEachVariant) {
  ThemeScope ink("ink");
  // dark_mode and every colour role follow the current theme's slots.
  bkl_gui::Style chrome = th::cached_style(th::StyleVariant::Chrome);
  const auto& s = th::current().colors;
  EXPECT_TRUE(chrome.visuals.dark_mode);
  EXPECT_EQ(chrome.visuals.window_fill, s[0]);
  EXPECT_EQ(chrome.visuals.override_text_color, s[5]);
  EXPECT_EQ(chrome.visuals.text_edit_bg_color, s[4]);
  EXPECT_EQ(chrome.visuals.hyperlink_color, s[14]);
  EXPECT_EQ(chrome.visuals.widgets.active.bg_fill, s[14]);
  EXPECT_EQ(chrome.visuals.widgets.active.fg_stroke, (bkl_gui::Stroke{1, s[15]}));
  EXPECT_EQ(chrome.visuals.widgets.inactive.bg_stroke, bkl_gui::Stroke{});
  EXPECT_EQ(chrome.visuals.window_stroke.color, Color32::from_rgba_premultiplied(24, 24, 22, 26));
  EXPECT_EQ(chrome.visuals.window_corner_radius.nw, 12);
  EXPECT_EQ(chrome.visuals.menu_corner_radius.se, 8);
  EXPECT_EQ(chrome.visuals.widgets.hovered.corner_radius.ne, 6);
  EXPECT_EQ(chrome.spacing.item_spacing, (bkl_gui::Vec2{8, 6}));
  EXPECT_EQ(chrome.text_styles.at(bkl_gui::TextStyle::Heading).size, 18);
  EXPECT_EQ(chrome.text_styles.at(bkl_gui::TextStyle::Button).size, 13);

  // The sticker variant shares the theme but takes other slots: slot 8 for the window fill and
  // slot 17 for the active widgets.
  bkl_gui::Style sticker = th::cached_style(th::StyleVariant::Sticker);
  EXPECT_EQ(sticker.visuals.window_fill, s[8]);
  EXPECT_EQ(sticker.visuals.weak_text_color, s[10]);
  // 9ad4b2 at alpha 115.
  EXPECT_EQ(sticker.visuals.selection.bg_fill, Color32::from_rgba_premultiplied(69, 96, 80, 115));
  EXPECT_EQ(sticker.visuals.widgets.active.bg_fill, s[17]);
  EXPECT_EQ(sticker.spacing.button_padding, (bkl_gui::Vec2{8, 4}));
  // Default-left roles keep the toolkit's dark values.
  EXPECT_EQ(sticker.visuals.hyperlink_color, bkl_gui::Visuals::dark().hyperlink_color);

  // A theme change rebuilds the cached style on the next call.
  th::set_current("paper");
  EXPECT_EQ(th::cached_style(th::StyleVariant::Sticker).visuals.window_fill, hex(0xfbf9f4));
  EXPECT_FALSE(th::cached_style(th::StyleVariant::Sticker).visuals.dark_mode);
  EXPECT_EQ(th::cached_style(th::StyleVariant::Chrome).visuals.window_stroke.color, Color32::from_rgba_premultiplied(4, 3, 3, 26));
}

TEST(Theme, FontSetPerLanguage) {
  // A check that accepts every path, so every candidate font counts as installed.
  auto all = [](const std::string&) { return true; };
  th::FontSet en = th::font_set("en", all);
  // Each family lists its own face first and then the fallback face; bold falls back to the bold
  // face and then to the regular face.
  EXPECT_EQ(en.proportional, (std::vector<std::string>{"inter", "cjk"}));
  EXPECT_EQ(en.monospace, (std::vector<std::string>{"mono", "cjk-mono"}));
  EXPECT_EQ(en.bold, (std::vector<std::string>{"inter-bold", "cjk-bold", "cjk"}));
  EXPECT_EQ(en.face("cjk")->face_index, 2);
  EXPECT_EQ(en.face("cjk-mono")->y_offset_factor, 0.25f);
  EXPECT_EQ(en.face("inter")->path, th::INTER_REGULAR);
  EXPECT_EQ(th::font_set("zh-Hans", all).face("cjk")->face_index, 2);
  th::FontSet hant = th::font_set("zh-Hant", all);
  // Traditional Chinese picks index 3 inside the same font collection, while English and
  // Simplified Chinese pick index 2.
  EXPECT_EQ(hant.face("cjk")->face_index, 3);
  EXPECT_EQ(hant.face("cjk-bold")->face_index, 3);
}

TEST(Theme, MissingFontsLeaveTheirFamiliesAndSaySo) {
  // Rejects every path containing NotoSansCJK, so all the cjk candidates are missing.
  auto no_cjk = [](const std::string& p) { return p.find("NotoSansCJK") == std::string::npos; };
  testing::internal::CaptureStderr();
  th::FontSet set = th::font_set("en", no_cjk);
  std::string err = testing::internal::GetCapturedStderr();
  // Families with no usable face are dropped from each list, and face() returns null for them.
  EXPECT_EQ(set.proportional, (std::vector<std::string>{"inter"}));
  EXPECT_EQ(set.monospace, (std::vector<std::string>{"mono"}));
  EXPECT_EQ(set.bold, (std::vector<std::string>{"inter-bold"}));
  EXPECT_EQ(set.face("cjk-mono"), nullptr);
  // The warning names the family and the candidate paths it tried, then says the family is
  // skipped.
  EXPECT_NE(err.find("bkl-ui: font candidates exhausted cjk "
                     "([\"/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc\"]), skipping (default fallback)\n"),
            std::string::npos);
  EXPECT_NE(err.find("exhausted cjk-bold"), std::string::npos);
}

#pragma once
// The interface's four colour themes, the process-wide current theme, sticker colours derived
// from a paper colour, and the toolkit style of the current theme.
#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "bkl_gui/color.hpp"
#include "bkl_gui/style.hpp"
#include "bkl_gui/text.hpp"

namespace bkl_ui::theme {

using bkl_gui::Color32;

// The colour slots of a theme, named by their main use; `Theme::colors` holds them in this order.
enum class Slot : uint8_t {
  ChromeBackground = 0,    // window and panel background of the chrome windows
  FaintBackground = 1,     // fill of idle, hovered and open widgets
  ControlFill = 2,         // stronger control fill; hover of a named paper
  ExtremeBackground = 3,   // scroll and edit wells of the chrome windows
  FieldBackground = 4,     // text fields of the chrome windows; key-cap face
  ChromeText = 5,
  ChromeWeakText = 6,
  FaintText = 7,
  StickerPaper = 8,        // default sticker paper and sticker background
  StickerText = 9,
  StickerWeakText = 10,
  AlertFill = 11,
  Icon = 12,
  CheckboxOutline = 13,
  Accent = 14,
  OnAccent = 15,
  SelectionFill = 16,
  AccentFill = 17,
  AccentFillHover = 18,
  AccentHover = 19,
  AccentPressed = 20,
  Alert = 21,
  OverdueLabel = 22,
  AgedUnderADay = 23,      // aged paper tones, by time overdue
  AgedUnderThreeDays = 24,
  AgedLonger = 25,
  StrokeBase = 26,         // base of the translucent strokes: separators, borders, grips
};
inline constexpr size_t SLOT_COUNT = 27;

struct Theme {
  std::string_view name{};
  std::array<Color32, SLOT_COUNT> colors{};
  bool dark{false};

  Color32 operator[](Slot s) const { return colors[static_cast<size_t>(s)]; }
};

// "paper", "ink", "cream", "sage", in the order of the settings window's picker.
extern const std::array<Theme, 4> THEMES;
// The light reference of aged paper, whatever theme is current.
extern const Theme PAPER;
// Index into THEMES; readers clamp it to at most 3.
extern std::atomic<uint8_t> CURRENT;

const Theme& current();
uint8_t current_index();

// Selects a theme by its exact id and returns the id; anything else selects paper (with a line
// on standard error) and returns "paper".
std::string_view set_current(std::string_view id);
// Display name of a theme in a language ("en", "zh-Hans", "zh-Hant"), from the catalogue; unknown
// ids name paper.
std::string theme_name(std::string_view id, std::string_view lang);

// The sixteen colours of sticker chrome on one paper colour (premultiplied).
struct StickerPalette {
  Color32 paper{};
  Color32 paper_hover{};
  Color32 ink{};
  Color32 ink_soft{};
  Color32 icon{};
  Color32 ink_faint{};
  Color32 done{};
  Color32 done_fill{};
  Color32 on_done{};
  Color32 alert{};
  Color32 alert_fill{};
  Color32 divider{};
  Color32 press{};
  Color32 border{};
  Color32 grip{};
  Color32 grip_hover{};
  bool operator==(const StickerPalette&) const = default;
};

// WCAG relative luminance of the colour's RGB bytes.
double relative_luminance(Color32 c);
// Each of red, green and blue moved toward `to` by t, rounded half away from zero; opaque.
Color32 mix_rgb(Color32 from, Color32 to, double t);
// c's red, green and blue premultiplied at alpha (c x alpha / 255, rounded).
Color32 premultiplied_at(Color32 c, uint8_t alpha);

// The paper of an overdue note, yellowed by the seconds since it fell due.
Color32 aged_paper(Color32 paper, bool overdue, int64_t secs);
StickerPalette sticker_pal(Color32 paper);

// The separator colour of the current theme: slot 26 at alpha 26.
Color32 separator_color();

// The font of the named "bkl-bold" text style.
bkl_gui::FontId bold_font();
// Text-style sizes shared by every window.
void tune_sizes(bkl_gui::Style& style);
// The two looks of the toolkit style: the chrome windows (board, quick capture, settings) and
// the stickers.
enum class StyleVariant : uint8_t { Sticker, Chrome };
// Style of the current theme for a variant. Cached for the last (variant, theme) pair.
bkl_gui::Style cached_style(StyleVariant variant);

}  // namespace bkl_ui::theme

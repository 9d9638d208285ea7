#pragma once
// The interface's four colour themes, the process-wide current theme, sticker colours derived
// from a paper colour, the toolkit style of the current theme and the font set.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bkl_gui/color.hpp"
#include "bkl_gui/style.hpp"
#include "bkl_gui/text.hpp"

namespace bkl_ui::theme {

using bkl_gui::Color32;

struct Theme {
  std::string_view name{};
  std::array<Color32, 27> colors{};
  bool dark{false};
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
// Display name of a theme in a language ("en", "zh-Hans", "zh-Hant"); unknown ids name paper.
std::string_view theme_name(std::string_view id, std::string_view lang);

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
// Style of the current theme: chrome windows (board, quick capture, settings) when chrome is
// true, stickers otherwise. Cached for the last (variant, theme) pair.
bkl_gui::Style cached_style(bool chrome);

// --- Fonts ---------------------------------------------------------------------------------

// One face of a font file: a collection holds several, picked by index.
struct FontFace {
  std::string name{};
  std::string path{};
  int face_index{0};
  float y_offset_factor{0};  // vertical nudge as a fraction of the size
  bool operator==(const FontFace&) const = default;
};

// The faces found and the order in which each family falls back through them.
struct FontSet {
  std::vector<FontFace> faces{};
  std::vector<std::string> proportional{};
  std::vector<std::string> monospace{};
  std::vector<std::string> bold{};  // the "bkl-bold" family
  const FontFace* face(std::string_view name) const;
};

inline constexpr std::string_view INTER_REGULAR = "/usr/share/fonts/opentype/inter/Inter-Regular.otf";
inline constexpr std::string_view INTER_SEMIBOLD = "/usr/share/fonts/opentype/inter/Inter-SemiBold.otf";
inline constexpr std::string_view NOTO_CJK = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
inline constexpr std::string_view NOTO_CJK_BOLD = "/usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc";
inline constexpr std::string_view DEJAVU_MONO = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

// The face of the Noto Sans CJK collections for a language: Traditional for "zh-Hant",
// Simplified otherwise.
int cjk_face_index(std::string_view lang);

// Whether a font file can be read; injectable so tests need no fonts installed.
using FontProbe = std::function<bool(const std::string& path)>;
bool font_readable(const std::string& path);

// Picks the first readable candidate for a face; logs and returns false when none is.
bool put_font(FontSet& set, std::string_view name, const std::vector<FontFace>& candidates, const FontProbe& probe);

// The font set for a language, built once at start and handed to the toolkit's back end.
FontSet font_set(std::string_view lang, const FontProbe& probe = font_readable);

}  // namespace bkl_ui::theme

/*
 * Draws the colour sheet as a fixed-size rounded panel with a title and a close button, then one
 * row of swatches taken from SWATCHES. Each swatch is an interactive rectangle whose ids are
 * salted with the sheet id and the swatch name. The swatch that matches the view's colour gets a
 * ring and a check mark; each other swatch gets an edge that fades toward HOVER_EDGE while
 * hovered. A click pushes a SetColor command for the note and closes the sheet, so the note itself
 * is never written here.
 */
#include <array>

#include "bkl_ui/look/icons.hpp"
#include "bkl_ui/sticker_sheets/sheet_widgets.hpp"
#include "bkl_ui/sticker_sheets/sheets.hpp"

namespace bkl_ui::sticker_sheets {

using namespace bkl_gui;

namespace {

// An empty name marks the theme's own paper: choosing it sends no colour, which clears the note's
// colour instead of naming one.
struct Swatch {
  std::optional<std::string_view> name;
  uint32_t fill;
};
// The order here is the left-to-right order on screen; the first fill has the same value as
// SURFACE.
constexpr std::array<Swatch, 6> SWATCHES{{{std::nullopt, 0xFBF9F4},
                                          {"mint", 0xD6F5E3},
                                          {"pink", 0xFADFE9},
                                          {"sky", 0xD9ECFA},
                                          {"lilac", 0xE7DFF8},
                                          {"peach", 0xFFE4D2}}};

// The panel keeps its light surface and dark text in every theme.
constexpr Color32 SURFACE = Color32::from_hex(0xFBF9F4);
constexpr Color32 TITLE_INK = Color32::from_hex(0x2B2723);
constexpr Color32 CLOSE_HOVER = Color32::from_hex(0xF2EDE3);
constexpr Color32 CHECK_RING = Color32::from_hex(0x6F675C);
constexpr Color32 HOVER_EDGE = Color32::from_rgba_premultiplied(15, 13, 12, 87);

}  // namespace

void palette_sheet(Ui& ui, std::string_view id, const StickerHandles& handles, const StickerView& view,
                   const StickerLabels& labels, const Pal& pal) {
  // Every later position is an offset from this rectangle's corners, so moving the panel moves
  // everything drawn on it.
  Rect panel = ui.allocate_space({PALETTE_W, PALETTE_H});
  const Painter& p = ui.painter();
  const float x0 = panel.left(), y0 = panel.top(), x1 = panel.right();
  p.rect_filled(panel, CornerRadius::same(8), SURFACE);
  p.rect_stroke(panel, CornerRadius::same(8), Stroke{1, pal.press}, StrokeKind::Inside);
  p.text({x0 + 15, y0 + 18}, Align2::left_center(), labels.sheet_color, FontId::proportional(13), TITLE_INK);

  // A 24 by 24 square, 9 points in from the right edge and 6 down from the top.
  Rect close = Rect::from_min_max({x1 - 33, y0 + 6}, {x1 - 9, y0 + 30});
  if (icon_btn(ui, close, Id::make("palette-close", id), pal.ink, pal.ink_soft, CLOSE_HOVER).clicked) {
    close_sheet(handles, id);
  }

  for (size_t i = 0; i < SWATCHES.size(); ++i) {
    const Swatch& s = SWATCHES[i];
    // The unnamed swatch salts its ids with an empty name, which stays distinct from the five
    // named ones.
    std::string_view name = s.name.value_or("");
    // Swatches are 27.67 wide on a 35.67 pitch, leaving gaps of 8. The last one (i = 5) starts at
    // 15 + 178.33 = 193.33 and ends at 221, which is 236 − 15, so the left and right margins
    // match.
    Rect r = Rect::from_min_size({x0 + 15 + float(i) * 35.666664f, y0 + 37}, {27.666666f, 26});
    Response resp = ui.interact(r, Id::make("swatch", id).with(name), Sense::click_only());
    // A named swatch is selected when its name equals the view's colour; the unnamed one is
    // selected only when the view has no colour.
    bool selected = s.name ? view.color == *s.name : !view.color.has_value();
    // A hover fade from 0 to 1; it only drives the edge of unselected swatches.
    float f = ui.ctx().animate_bool(Id::make("swatch-f", id).with(name), resp.hovered, control_fast_secs());
    p.rect_filled(r, CornerRadius::same(6), Color32::from_hex(s.fill));
    if (selected) {
      p.rect_stroke(r, CornerRadius::same(6), Stroke{2, CHECK_RING}, StrokeKind::Inside);
      Rect mark = Rect::from_center_size(r.center(), {13, 13});
      // Maps a 24-unit icon grid onto the 13-point mark. For example, (20, 6) lands at left +
      // 10.83, top + 3.25.
      auto at = [&](float gx, float gy) { return Pos2{mark.left() + gx * 13 / 24, mark.top() + gy * 13 / 24}; };
      p.line({at(20, 6), at(9, 17), at(4, 12)}, Stroke{2.5f, TITLE_INK});
    } else {
      p.rect_stroke(r, CornerRadius::same(6), Stroke{1, Color32::lerp(pal.press, HOVER_EDGE, f)}, StrokeKind::Inside);
    }
    // The command carries no colour for the unnamed swatch and the name for the others; the sheet
    // closes in the same click.
    if (resp.clicked) {
      sticker_chrome::push_cmd(handles, state::UiCmd{state::UiCmd::SetColor{std::string(id),
                                                      s.name ? std::optional<std::string>(*s.name) : std::nullopt}});
      close_sheet(handles, id);
    }
  }
}

}  // namespace bkl_ui::sticker_sheets

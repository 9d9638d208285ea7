/*
 * Builds the two built-in colour schemes and resolves text colours and the fonts of text styles.
 * dark() starts from light() and overrides the fills, every widget state, selection, window
 * stroke, cursor colour and IME strokes. Corner radii of windows and menus, the popup shadow, the
 * hyperlink colour and the cursor's blink timing therefore carry over from light, while widget
 * expansion returns to 0 because dark's widget states are rebuilt.
 */
#include "bkl_gui/style.hpp"

namespace bkl_gui {

Color32 Visuals::text_color() const {
  // Without an override, the noninteractive widgets' foreground colour is used.
  return override_text_color ? *override_text_color : widgets.noninteractive.fg_stroke.color;
}

Color32 Visuals::weak_text() const {
  if (weak_text_color) return *weak_text_color;
  // Without an explicit weak colour, text colour is mixed halfway toward the window fill.
  return Color32::lerp(text_color(), window_fill, 0.5f);
}

Visuals Visuals::light() {
  Visuals v;
  v.dark_mode = false;
  v.window_fill = Color32::from_gray(248);
  v.panel_fill = Color32::from_gray(248);
  v.faint_bg_color = Color32::from_gray(245);
  v.extreme_bg_color = Color32::from_gray(255);
  v.text_edit_bg_color = Color32::from_gray(255);
  v.hyperlink_color = Color32::from_rgb(0, 155, 255);
  // Builds one widget state from gray levels: both fills get the same gray, the background stroke
  // the given width and gray, the foreground stroke width 1, corners radius 2 and expansion 0.
  auto w = [](uint8_t bg, uint8_t fg, float stroke_w, uint8_t stroke) {
    return WidgetVisuals{Color32::from_gray(bg), Color32::from_gray(bg), Stroke{stroke_w, Color32::from_gray(stroke)},
                         Stroke{1, Color32::from_gray(fg)}, CornerRadius::same(2), 0};
  };
  v.widgets.noninteractive = w(248, 80, 1, 190);
  // A width-0 background stroke leaves inactive widgets without an outline.
  v.widgets.inactive = w(230, 60, 0, 0);
  v.widgets.hovered = w(220, 0, 1, 105);
  v.widgets.active = w(165, 0, 1, 0);
  v.widgets.open = w(220, 0, 1, 160);
  // Set after the builder, which always yields expansion 0, so only hovered and active widgets
  // grow in the light scheme.
  v.widgets.hovered.expansion = 1;
  v.widgets.active.expansion = 1;
  v.selection = {Color32::from_rgb(144, 209, 255), Stroke{1, Color32::from_rgb(0, 83, 125)}};
  v.window_stroke = Stroke{1, Color32::from_gray(190)};
  v.window_corner_radius = CornerRadius::same(6);
  v.menu_corner_radius = CornerRadius::same(6);
  v.popup_shadow = Shadow{{6, 10}, 8, 0, Color32::from_rgba_premultiplied(0, 0, 0, 25)};
  v.text_cursor = TextCursorStyle{Stroke{2, Color32::from_rgb(0, 83, 125)}, true, 0.5f, 0.5f, false};
  v.ime_preedit_stroke = Stroke{1, Color32::from_gray(60)};
  v.ime_clause_stroke = Stroke{2, Color32::from_gray(60)};
  return v;
}

Visuals Visuals::dark() {
  Visuals v = light();
  v.dark_mode = true;
  v.window_fill = Color32::from_gray(27);
  v.panel_fill = Color32::from_gray(27);
  v.faint_bg_color = Color32::from_gray(32);
  v.extreme_bg_color = Color32::from_gray(10);
  v.text_edit_bg_color = Color32::from_gray(10);
  // A separate builder like light's, so every state assigned below has expansion 0 again.
  auto w = [](uint8_t bg, uint8_t fg, float stroke_w, uint8_t stroke) {
    return WidgetVisuals{Color32::from_gray(bg), Color32::from_gray(bg), Stroke{stroke_w, Color32::from_gray(stroke)},
                         Stroke{1, Color32::from_gray(fg)}, CornerRadius::same(2), 0};
  };
  v.widgets.noninteractive = w(27, 140, 1, 60);
  v.widgets.inactive = w(60, 180, 0, 0);
  v.widgets.hovered = w(70, 240, 1, 150);
  v.widgets.active = w(55, 255, 1, 255);
  v.widgets.open = w(45, 210, 1, 60);
  v.selection = {Color32::from_rgb(0, 92, 128), Stroke{1, Color32::from_rgb(192, 222, 255)}};
  v.window_stroke = Stroke{1, Color32::from_gray(60)};
  v.text_cursor.stroke = Stroke{2, Color32::from_rgb(192, 222, 255)};
  v.ime_preedit_stroke = Stroke{1, Color32::from_gray(200)};
  v.ime_clause_stroke = Stroke{2, Color32::from_gray(200)};
  return v;
}

FontId Style::font(TextStyle s) const {
  auto it = text_styles.find(s);
  // A style absent from text_styles falls back to proportional size 14, the same as Body in the
  // defaults.
  return it != text_styles.end() ? it->second : FontId::proportional(14);
}

std::map<TextStyle, FontId> Style::default_text_styles() {
  return {
      {TextStyle::Small, FontId::proportional(10)}, {TextStyle::Body, FontId::proportional(14)},
      {TextStyle::Button, FontId::proportional(14)}, {TextStyle::Heading, FontId::proportional(18)},
      {TextStyle::Monospace, FontId::monospace(12)},
  };
}

}  // namespace bkl_gui

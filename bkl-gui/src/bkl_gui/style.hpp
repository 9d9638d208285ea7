#pragma once
// The look of a window: colours per widget state, spacing and the fonts of the text styles.
#include <map>
#include <optional>
#include <string>

#include "bkl_gui/color.hpp"
#include "bkl_gui/geometry.hpp"
#include "bkl_gui/text.hpp"

namespace bkl_gui {

struct WidgetVisuals {
  Color32 bg_fill{};
  Color32 weak_bg_fill{};
  Stroke bg_stroke{};
  Stroke fg_stroke{};  // text and icons
  CornerRadius corner_radius{};
  float expansion{0};
};

struct Widgets {
  WidgetVisuals noninteractive{};
  WidgetVisuals inactive{};
  WidgetVisuals hovered{};
  WidgetVisuals active{};
  WidgetVisuals open{};
};

struct Selection {
  Color32 bg_fill{};
  Stroke stroke{};
};

struct TextCursorStyle {
  Stroke stroke{};
  bool blink{true};
  float on_duration{0.5f};
  float off_duration{0.5f};
  bool preview{false};
};

struct Shadow {
  Vec2 offset{};
  float blur{0};
  float spread{0};
  Color32 color{};
};

struct Visuals {
  bool dark_mode{false};
  std::optional<Color32> override_text_color{};
  std::optional<Color32> weak_text_color{};
  Color32 window_fill{};
  Color32 panel_fill{};
  Color32 faint_bg_color{};
  Color32 extreme_bg_color{};
  Color32 text_edit_bg_color{};
  Color32 hyperlink_color{};
  Widgets widgets{};
  Selection selection{};
  Stroke window_stroke{};
  CornerRadius window_corner_radius{};
  CornerRadius menu_corner_radius{};
  Shadow popup_shadow{};
  TextCursorStyle text_cursor{};
  Stroke ime_preedit_stroke{};
  Stroke ime_clause_stroke{};

  // The colour of ordinary text: the override when set, else the inactive widgets' foreground.
  Color32 text_color() const;
  Color32 weak_text() const;

  static Visuals light();
  static Visuals dark();
};

struct Spacing {
  Vec2 item_spacing{8, 3};
  Vec2 button_padding{4, 1};
  Margin window_margin{Margin::same(6)};
  float indent{18};
  Vec2 interact_size{40, 18};  // minimum size of a button row
  float scroll_bar_width{6};
  float tooltip_width{500};
};

enum class TextStyle { Small, Body, Button, Heading, Monospace };

struct Style {
  Visuals visuals{Visuals::light()};
  Spacing spacing{};
  std::map<TextStyle, FontId> text_styles{default_text_styles()};

  FontId font(TextStyle s) const;
  static std::map<TextStyle, FontId> default_text_styles();
};

}  // namespace bkl_gui

/*
 * Draws one frame of the settings window. pass paints the rounded background, then a fixed header
 * and a vertical scroll area holding the sections in order, and last the border. The sections read
 * the shared handles (language and opacity cells, atomic switches, plain flags) and turn user
 * actions into UiCmd values pushed on the shared queue; in this file only the language and opacity
 * cells are written directly. While the user moves the window, the header keeps a drag record in
 * context memory between frames. builder gives the options the viewport opens with.
 */
#include "settings_window.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "bkl_core/settings.hpp"
#include "bkl_gui/context.hpp"
#include "bkl_ui/look/icons.hpp"
#include "bkl_ui/look/theme.hpp"
#include "bkl_ui/settings/settings_look.hpp"
#include "bkl_ui/look/window_grab.hpp"
#include "bkl_ui/settings/settings_widgets.hpp"

namespace bkl_ui::settings_window {

using namespace bkl_gui;
using state::UiCmd;
using theme::Slot;

namespace {

// The drag record kept in context memory between frames: the offset subtracted from the screen
// pointer to get the window's outer position, and the last pointer a move was sent for.
struct HeaderDrag {
  Vec2 offset{};
  Pos2 last{};
};

// Each language tag with the name its chip shows.
constexpr std::array<std::pair<std::string_view, std::string_view>, 3> LANGUAGES{{
    {"en", "English"},
    {"zh-Hans", "\u7b80\u4f53\u4e2d\u6587"},
    {"zh-Hant", "\u7e41\u9ad4\u4e2d\u6587"},
}};

float text_w(Ui& ui, std::string_view text, const FontId& font) { return text_width(ui.ctx().fonts(), text, font); }

// Reserves a 40-point row: the title 14 points in, a 24-point close button 8 points from the right
// edge, and everything left of that button as the drag handle.
void header(Ui& ui, SettingsHandles& h, const i18n::I18n& tr) {
  GuiContext& ctx = ui.ctx();
  Rect row = ui.allocate_space({ui.available_size().x, 40});
  const Painter& p = ui.painter();
  FontId title_font = theme::bold_font();
  title_font.size = 16;
  p.text({row.left() + 14, row.center().y}, Align2::left_center(), i18n::strip_bidi_isolate(tr.tr("settings-window")),
         title_font, slot(Slot::ChromeText));

  Rect close = Rect::from_center_size({row.right() - 8 - 12, row.center().y}, {24, 24});
  Id close_id = Id::of("settings-close");
  Response cr = ui.interact(close, close_id, Sense::click_only());
  float t = hover_t(ui, close_id, cr.hovered);
  auto pl = pal();
  // The button's background and icon fade toward the alert colours as the hover value rises; below
  // 0.001 no background is drawn.
  if (t > 0.001f) p.rect_filled(close, CornerRadius::same(6), lerp_color(slot(Slot::ChromeBackground), pl.alert_fill, t));
  icons::close(p, close.shrink(4.5f), lerp_color(pl.ink_soft, pl.alert, t));
  // Closing only pushes a command; nothing here hides the window.
  if (cr.clicked) h.cmds->push(UiCmd::CloseSettings{});

  // The header moves the window with the screen pointer, not the window-relative one.
  Rect drag = Rect::from_min_max(row.min, {close.left(), row.bottom()});
  Id drag_id = Id::of("settings-head-drag");
  Response dr = ui.interact(drag, drag_id, Sense::drag_only());
  auto& mem = ctx.memory();
  // cursor_point may be unset or may return none; screen_pointer then gets none.
  auto pointer = [&] { return look::screen_pointer(ui, h.cursor_point ? h.cursor_point() : std::nullopt); };
  ViewportId vp = ui.viewport_id();
  // On drag start the grab offset and pointer are stored, and a repaint is requested so the next
  // frame sees the drag.
  if (dr.drag_started) {
    const auto grab = look::window_grab(ui, Pos2{0, 0}, pointer());
    mem.insert(drag_id, HeaderDrag{grab.offset, grab.last});
    ctx.request_repaint();
  } else if (dr.dragged) {
    if (auto d = mem.get<HeaderDrag>(drag_id)) {
      // A move is sent only when the pointer travelled more than 0.1 points (squared length above
      // 0.01), so a still pointer sends no command each frame.
      if (auto ptr = pointer(); ptr && (*ptr - d->last).length_sq() > 0.01f) {
        ctx.send_viewport_cmd(vp, cmd::OuterPosition{*ptr - d->offset});
        mem.insert(drag_id, HeaderDrag{d->offset, *ptr});
        ctx.request_repaint();
      }
    }
  }
  // This check sits outside the else-if chain, so a drag that starts and stops in one frame still
  // settles. window_release_target may give a final position, and the record is removed either
  // way.
  if (dr.drag_stopped) {
    if (auto d = mem.get<HeaderDrag>(drag_id)) {
      if (auto at = look::window_release_target(ui, {d->offset, d->last}, pointer())) {
        ctx.send_viewport_cmd(vp, cmd::OuterPosition{*at});
      }
    }
    mem.remove(drag_id);
  }
  p.line_segment(row.left_bottom(), row.right_bottom(), Stroke{1, pl.divider});
}

// Chips are 20 points wider than the name with 10-point gaps, placed right to left. Each id comes
// from the tag, so a hover fade follows the language and not its position.
void language_row(Ui& ui, SettingsHandles& h, const i18n::I18n& tr) {
  Rect row = ui.allocate_space({ui.available_size().x, 24});
  const Painter& p = ui.painter();
  FontId f13 = FontId::proportional(13);
  row_label(ui, row, i18n::strip_bidi_isolate(tr.tr("lang")), slot(Slot::ChromeText));
  std::string current = h.lang->get();
  auto pl = pal();
  float right = row.right();
  // Laid out from the right, last entry first, so the chips read in list order.
  for (auto it = LANGUAGES.rbegin(); it != LANGUAGES.rend(); ++it) {
    auto [tag, name] = *it;
    float w = text_w(ui, name, f13) + 20;
    Rect chip = Rect::from_min_max({right - w, row.top()}, {right, row.bottom()});
    right -= w + 10;
    Id id = Id::make("settings-lang", tag);
    Response r = ui.interact(chip, id, Sense::click_only());
    float t = hover_t(ui, id, r.hovered);
    // The tag is compared with the cell value read once above, so a click shows as selected from
    // the next frame on.
    bool selected = tag == current;
    Color32 ink;
    if (selected) {
      p.rect_filled(chip, CornerRadius::same(12), slot(Slot::Accent));
      ink = slot(Slot::OnAccent);
    } else {
      p.rect_filled(chip, CornerRadius::same(12), lerp_color(slot(Slot::FieldBackground), pl.paper_hover, t));
      p.rect_stroke(chip, CornerRadius::same(12), Stroke{1, pl.press});
      ink = lerp_color(pl.ink_soft, pl.ink, t);
    }
    if (r.has_focus) p.rect_stroke(chip.shrink(1), CornerRadius::same(12), Stroke{2, slot(Slot::Accent)});
    p.text({chip.left() + 10, chip.center().y}, Align2::left_center(), name, f13, ink);
    if (r.hovered) ui.set_cursor_icon(CursorIcon::PointingHand);
    // Setting the cell at once means the next frame's translator and chips follow the choice; the
    // command is pushed for the shell as well.
    if (r.clicked) {
      h.lang->set(std::string(tag));
      h.cmds->push(UiCmd::SetLanguage{std::string(tag)});
    }
  }
}

// One 48-point cell per theme, right to left with 10-point gaps. Each swatch is drawn in that
// theme's own colours, while its name uses the current theme's.
void theme_row(Ui& ui, SettingsHandles& h, const i18n::I18n& tr) {
  Rect row = ui.allocate_space({ui.available_size().x, 38});
  const Painter& p = ui.painter();
  row_label(ui, row, i18n::strip_bidi_isolate(tr.tr("settings-theme")), slot(Slot::ChromeText));
  const theme::Theme& cur = theme::current();
  auto pl = pal();
  float right = row.right();
  for (auto it = theme::THEMES.rbegin(); it != theme::THEMES.rend(); ++it) {
    const theme::Theme& th = *it;
    Rect cell = Rect::from_min_max({right - 48, row.top()}, {right, row.top() + 38});
    right -= 48 + 10;
    bool is_current = th.name == cur.name;
    Id id = Id::make("settings-theme", th.name);
    // The current theme senses hover only, so it cannot be clicked and never shows the pointing
    // hand.
    Response r = ui.interact(cell, id, is_current ? Sense::hover() : Sense::click_only());
    Rect sw = Rect::from_min_size(cell.min, {48, 22});
    float m = sw.center().y;
    p.rect_filled(sw, CornerRadius::same(6), th[Slot::ChromeBackground]);
    p.rect_stroke(sw, CornerRadius::same(6), Stroke{1, pl.press});
    p.rect_filled(Rect::from_min_max({sw.left() + 6, m - 5}, {sw.left() + 18, m - 2.5f}), CornerRadius::same(1),
                  th[Slot::ChromeText]);
    p.rect_filled(Rect::from_min_max({sw.left() + 6, m + 2.5f}, {sw.left() + 23, m + 4.5f}), CornerRadius::same(1),
                  th[Slot::ChromeWeakText]);
    p.circle_filled({sw.right() - 8, m}, 3, th[Slot::Accent]);
    p.text({cell.center().x, cell.bottom() - 14}, Align2{Align::Center, Align::Min},
           theme::theme_name(th.name, h.lang->get()), FontId::proportional(11),
           is_current ? cur[Slot::Accent] : cur[Slot::ChromeText]);
    if (is_current) p.rect_stroke(sw.shrink(1), CornerRadius::same(6), Stroke{2, cur[Slot::Accent]});
    if (!is_current && r.hovered) ui.set_cursor_icon(CursorIcon::PointingHand);
    if (!is_current && r.clicked) h.cmds->push(UiCmd::SetTheme{std::string(th.name)});
  }
}

// The login switch reads the plain launch_at_login flag rather than an atomic, so it is built by
// hand. As in switch_row, it pushes the negated value.
void general_section(Ui& ui, SettingsHandles& h, const i18n::I18n& tr) {
  settings_sec(ui, i18n::strip_bidi_isolate(tr.tr("sec-general")), 12);
  language_row(ui, h, tr);
  switch_row(ui, h, tr, "update-toggle", h.switches->check_updates.load(std::memory_order_relaxed),
             [](bool v) { return UiCmd{UiCmd::SetAutoUpdate{v}}; });
  theme_row(ui, h, tr);
  // The desktop session stands in for the system login.
  i18n::Args os{{"os", "Linux"}};
  std::string label = i18n::strip_bidi_isolate(tr.tr("launch-at-login", os));
  Rect row = ui.allocate_space({ui.available_size().x, 22});
  row_label(ui, row, label, slot(Slot::ChromeText));
  bool clicked = false;
  ui.child(Rect::from_min_max({row.right() - 40, row.top()}, row.max), Layout::top_down(),
           [&](Ui& c) { clicked = switch_widget(c, h.launch_at_login, Id::of("settings-launch-at-login")); });
  if (clicked) h.cmds->push(UiCmd::SetLaunchAtLogin{!h.launch_at_login});
}

// The slider gets the width left after the label, two 10-point gaps and a 42-point percentage box,
// and never less than 60.
void opacity_row(Ui& ui, SettingsHandles& h, const i18n::I18n& tr) {
  const Painter& p = ui.painter();
  auto pl = pal();
  float spacing = 10;
  std::string label = i18n::strip_bidi_isolate(tr.tr("opacity-unfocused"));
  FontId f13 = FontId::proportional(13);
  float lw = text_w(ui, label, f13);
  float avail = ui.available_size().x;
  float w = std::max(avail - lw - spacing - 42 - spacing, 60.0f);
  Rect row = ui.allocate_space({avail, 22});
  row_label(ui, row, label, slot(Slot::ChromeText));
  float v = h.opacity->get();
  // A non-finite stored value is shown as the default unfocused alpha, so the knob and percentage
  // can always be drawn.
  if (!std::isfinite(v)) v = bkl_core::settings::DEFAULT_UNFOCUSED_ALPHA;
  Rect slider = Rect::from_min_size({row.left() + lw + spacing, row.center().y - 8}, {w, 16});
  Id id = Id::of("settings-opacity");
  Response r = ui.interact(slider, id, Sense::click_and_drag());
  float shown = v;
  // While dragging, the cell is updated every frame for a live preview, but the command goes out
  // only on release, or on a click whose button is already up. A pointer at the slider's middle
  // gives 0.55, shown as 55%.
  if ((r.dragged || r.clicked || r.drag_stopped) && r.interact_pointer_pos) {
    float n = slider_value(r.interact_pointer_pos->x, slider.left(), w);
    float value = std::clamp(n, 0.1f, 1.0f);
    h.opacity->set(value);
    if (r.drag_stopped || !ui.input().pointer.primary_down()) h.cmds->push(UiCmd::SetOpacity{value});
    shown = n;
  } else if (r.clicked && r.clicked_by_keyboard) {
    h.cmds->push(UiCmd::SetOpacity{v});
  }
  Pos2 c = slider.center();
  Rect track = Rect::from_min_max({c.x - w / 2, c.y - 2}, {c.x + w / 2, c.y + 2});
  p.rect_filled(track, CornerRadius::same(2), slot(Slot::FieldBackground));
  // Maps 0.1..1.0 back to 0..1 along the track; the filled part is at least 4 points wide, so some
  // accent shows even at the minimum.
  float f = std::clamp((shown - 0.1f) / 0.9f, 0.0f, 1.0f);
  p.rect_filled(Rect::from_min_max(track.min, {track.left() + std::max(std::round(f * w), 4.0f), track.bottom()}),
                CornerRadius::same(2), slot(Slot::Accent));
  Pos2 knob{track.left() + f * w, c.y};
  p.circle_filled(knob, 8, Color32::WHITE);
  p.circle_stroke(knob, 8, Stroke{1, (r.hovered || r.dragged) ? slot(Slot::Accent) : pl.press});
  if (r.hovered) ui.set_cursor_icon(CursorIcon::PointingHand);
  Rect pct = Rect::from_min_size({slider.right() + spacing, row.center().y - 9}, {42, 18});
  p.text({pct.right(), pct.center().y}, Align2::right_center(), percent_text(shown), FontId::monospace(12),
         pl.ink_soft);
}

void sticker_section(Ui& ui, SettingsHandles& h, const i18n::I18n& tr) {
  settings_sec(ui, i18n::strip_bidi_isolate(tr.tr("sec-sticker")), 20);
  auto pl = pal();
  opacity_row(ui, h, tr);
  feedback_label(ui, i18n::strip_bidi_isolate(tr.tr("opacity-sub")), pl.ink_faint);
  // Every window here is an X11 window, which any program on the display may capture: the switch
  // shows the stored setting, greyed and inert, with a line saying why it has no effect; the
  // setting stays as it is for a system where it works.
  const bool on = h.switches->noshare.load(std::memory_order_relaxed);
  Rect row = ui.allocate_space({ui.available_size().x, 22});
  row_label(ui, row, i18n::strip_bidi_isolate(tr.tr("noshare-stickers")), pl.ink_faint);
  Rect sw = Rect::from_min_max({row.right() - 40, row.top()}, row.max);
  // The fill is halved and the knob scaled by 0.7 to look greyed; nothing here senses input, so
  // the switch cannot be toggled.
  ui.painter().rect_filled(sw, CornerRadius::same(11), slot(on ? Slot::Accent : Slot::ControlFill).scaled(0.5f));
  ui.painter().circle_filled({on ? sw.right() - 11 : sw.left() + 11, sw.center().y}, 9, Color32::WHITE.scaled(0.7f));
  feedback_label(ui, i18n::strip_bidi_isolate(tr.tr("noshare-stickers-sub")), pl.ink_faint);
}

// When off, the text, dot and button use the alert colour over an alert-filled band that reaches 8
// points past the row on each side.
void reminders_section(Ui& ui, SettingsHandles& h, const i18n::I18n& tr) {
  settings_sec(ui, i18n::strip_bidi_isolate(tr.tr("sec-reminders")), 20);
  auto pl = pal();
  const Painter& p = ui.painter();
  bool off = h.notify_off;
  Color32 text_c, dot_c, btn_c, hover_c;
  std::string status, button;
  if (off) {
    status = tr.tr("notify-denied");
    button = tr.tr("notify-open");
    text_c = dot_c = btn_c = slot(Slot::Alert);
    hover_c = slot(Slot::AlertFill);
  } else {
    status = tr.tr("notify-enabled");
    button = tr.tr("notify-open-settings");
    text_c = slot(Slot::ChromeText);
    dot_c = slot(Slot::Accent);
    btn_c = pl.ink_soft;
    hover_c = pl.paper_hover;
  }
  status = i18n::strip_bidi_isolate(status);
  button = i18n::strip_bidi_isolate(button);
  FontId f13 = FontId::proportional(13);
  const float width = ui.available_size().x;
  const bool with_button = h.notify_settings_available;
  // Without the button, a bw of -12 makes bw + 12 zero, so the status gets the whole width minus
  // the 6-point gap and the 13-point indent.
  const float bw = with_button ? text_w(ui, button, f13) : -12.0f;
  // The status is a sentence the user must read whole: it wraps beside the button and the row
  // grows with it.
  const float space = std::max(width - (bw + 12) - 6 - 13, 1.0f);
  LayoutJob job{status, f13, text_c};
  job.wrap_width = space;
  auto g = p.layout(std::move(job));
  // The row is at least 36 points high, else the wrapped status height rounded up plus 7 points
  // above and below: a status 51 points high gives a 65-point row.
  Rect row = ui.allocate_space({width, std::max(36.0f, std::ceil(g->size.y) + 14)});
  float cy = row.center().y;
  if (off) {
    p.rect_filled(Rect::from_min_max({row.left() - 8, row.top()}, {row.right() + 8, row.bottom()}),
                  CornerRadius::same(8), slot(Slot::AlertFill));
  }
  p.circle_filled({row.left() + 3.5f, cy}, 3.5f, dot_c);
  Rect btn = Rect::from_min_max({row.right() - (bw + 12), cy - 12}, {row.right(), cy + 12});
  if (with_button && text_btn_rect(ui, "settings-notify-open", button, btn_c, hover_c, btn)) {
    h.cmds->push(UiCmd::OpenNotificationSettings{});
  }
  p.galley({row.left() + 13, cy - g->size.y / 2}, g, text_c);
  // The status says whole what happens while notifications are off; no second line repeats it.
  if (off) ui.add_space(6);
  feedback_label(ui, i18n::strip_bidi_isolate(tr.tr("notify-pending-note")), pl.ink_faint);
}

}  // namespace

// The daily heading, vault display and recent vaults cells start empty here; the switches come
// from the handles' member initializer.
std::shared_ptr<SettingsHandles> make_handles(state::SharedCmdQueue cmds, state::Shared<std::string> lang,
                                              state::Shared<float> opacity) {
  auto h = std::make_shared<SettingsHandles>();
  h->cmds = std::move(cmds);
  h->lang = std::move(lang);
  h->opacity = std::move(opacity);
  h->daily_heading = state::make_shared_cell<std::string>();
  h->vault_display = state::make_shared_cell<std::string>();
  h->recent_vaults = state::make_shared_cell<std::vector<std::string>>();
  return h;
}

// Centres the window on the screen rectangle: on the default 1920 x 1080 its origin is (770, 304).
ViewportOptions builder(ScreenRect s, Chooser chooser) {
  ViewportOptions o;
  o.title = std::string(TITLE);
  o.position = Pos2{(s.min_x + s.max_x - SIZE.x) / 2, (s.min_y + s.max_y - SIZE.y) / 2};
  o.inner_size = SIZE;
  o.min_inner_size = MIN_SIZE;
  o.transparent = true;
  o.decorations = false;
  o.active = true;
  o.taskbar = false;
  // The window the user asked for comes up in sight: above the stickers kept above other windows
  // (pinned notes), which would otherwise cover it where it opens. While a chooser it opened is
  // up, the window leaves that layer: a chooser is an ordinary window and would open behind it.
  o.window_level = chooser == Chooser::Open ? WindowLevel::Normal : WindowLevel::AlwaysOnTop;
  return o;
}

// A zero or negative width gives the minimum 0.1 instead of dividing by zero. For width 200, a
// pointer 50 points from the left gives 0.25 * 0.9 + 0.1 = 0.325.
float slider_value(float pointer_x, float left, float width) {
  float f = width > 0 ? (pointer_x - left) / width : 0.0f;
  return std::clamp(f, 0.0f, 1.0f) * 0.9f + 0.1f;
}

// Rounds to the nearest whole percent, so 0.1 shows as 10%.
std::string percent_text(float value) { return fmt::format("{}%", int(std::lround(value * 100))); }

// The switch id is built from the key, so each key may back only one row per frame.
void switch_row(Ui& ui, SettingsHandles& h, const i18n::I18n& tr, std::string_view key, bool on,
                const std::function<UiCmd(bool)>& make) {
  Rect row = ui.allocate_space({ui.available_size().x, 22});
  row_label(ui, row, i18n::strip_bidi_isolate(tr.tr(key)), slot(Slot::ChromeText));
  bool clicked = false;
  ui.child(Rect::from_min_max({row.right() - 40, row.top()}, row.max), Layout::top_down(),
           [&](Ui& c) { clicked = switch_widget(c, on, Id::make("settings-switch", key)); });
  if (clicked) h.cmds->push(make(!on));
}

// The chrome style is set before anything is drawn, and the translator is rebuilt from the
// language cell each frame, so a language change shows on the next frame.
void pass(Ui& ui, SettingsHandles& h, const std::vector<std::string>& hotkey_lines) {
  ui.style_mut() = theme::cached_style(theme::StyleVariant::Chrome);
  const i18n::I18n tr = i18n::I18n::for_locale(h.lang->get());
  const Rect R = ui.max_rect();
  const Painter& p = ui.painter();
  p.rect_filled(R, CornerRadius::same(12), slot(Slot::ChromeBackground));
  ui.child(R, Layout::top_down(), [&](Ui& panel) {
    // No spacing between the header and the scroll area, then 10 points between the rows inside
    // it.
    panel.spacing_mut().item_spacing.y = 0;
    header(panel, h, tr);
    panel.spacing_mut().item_spacing.y = 10;
    panel.scroll_vertical(Id::of("settings-scroll"), INF, [&](Ui& body) {
      body.frame(Frame{Margin{16, 16, 2, 14}, {}, {}, {}}, [&](Ui& s) {
        general_section(s, h, tr);
        sticker_section(s, h, tr);
        reminders_section(s, h, tr);
        data_section(s, h, tr);
        shortcuts_section(s, hotkey_lines, tr);
        about_section(s, h, tr);
      });
    });
  });
  // Stroked last, on top of the header and the sections.
  p.rect_stroke(R, CornerRadius::same(12), Stroke{1, pal().border}, StrokeKind::Inside);
  // Escape closes through a command, just like the close button.
  if (ui.input().key_pressed(Key::Escape)) h.cmds->push(UiCmd::CloseSettings{});
}

}  // namespace bkl_ui::settings_window

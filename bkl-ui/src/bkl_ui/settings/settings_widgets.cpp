/*
 * Draws the settings window's small controls through the Ui's painter and interaction calls, and
 * holds the colour and path helpers they share. Every computed colour ends in finish, which turns
 * a straight-alpha byte quadruple into a premultiplied one; lerp_color and hover_fill both go
 * through it. Hover fades come from hover_t, keyed by the control's Id, so a control must keep the
 * same Id from frame to frame for its fade to continue.
 */
#include "settings_widgets.hpp"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "bkl_core/utf8.hpp"
#include "bkl_ui/look/motion.hpp"
#include "bkl_ui/look/theme.hpp"
#include "bkl_ui/settings/settings_look.hpp"

namespace bkl_ui::settings_window {

using namespace bkl_gui;
using theme::Slot;

namespace {

// Rounds first and then clamps to 0..255, so an out-of-range value such as 300.4 gives 255 and -2
// gives 0.
uint8_t round_byte(float v) {
  float r = std::round(v);  // half away from zero
  return uint8_t(std::clamp(r, 0.0f, 255.0f));
}

// Multiplies a channel by alpha/255 with rounding: for x = 255 and a = 128, p = 32768, p >> 8 =
// 128, and (32768 + 128) >> 8 = 128.
uint8_t premul(uint8_t x, uint8_t a) {
  unsigned p = unsigned(x) * a + 128;
  return uint8_t((p + (p >> 8)) >> 8);
}

// Zero alpha gives the transparent constant whatever the channels are, and full alpha skips the
// multiply.
Color32 finish(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  if (a == 0) return Color32::TRANSPARENT;
  if (a == 255) return {r, g, b, 255};
  return {premul(r, a), premul(g, a), premul(b, a), a};
}

}  // namespace

// The duration is the fast motion value in milliseconds, turned into seconds; the state lives
// under the id extended with "hover", so two controls with the same id share one fade.
float hover_t(Ui& ui, Id id, bool hovered) {
  return ui.ctx().animate_bool(id.with("hover"), hovered, double(motion::FAST_MS.load()) / 1000.0);
}

// Reserves gap + 19 points across the full width; the title's top sits gap below the row's top,
// and the divider starts 8 points after the title at its vertical middle.
void settings_sec(Ui& ui, std::string_view title, float gap) {
  float w = ui.available_size().x;
  auto [row, _] = ui.allocate_exact_size({w, gap + 19}, Sense::hover());
  const Painter& p = ui.painter();
  auto pl = pal();
  LayoutJob job{std::string(title), theme::bold_font(), pl.ink_soft};
  job.font.size = 12;
  auto g = p.layout(std::move(job));
  p.galley({row.left(), row.top() + gap}, g, pl.ink_soft);
  float y = row.top() + gap + g->size.y / 2;
  p.line_segment({row.left() + g->size.x + 8, y}, {row.right(), y}, Stroke{1, pl.divider});
}

// The knob sits 11 points in from the right end when on and from the left end when off, which
// centres it in the rounded end of radius 11.
bool switch_widget(Ui& ui, bool on, Id id) {
  Rect r = ui.allocate_space({40, 22});
  Response resp = ui.interact(r, id, Sense::click_only());
  const Painter& p = ui.painter();
  const auto& th = theme::current();
  p.rect_filled(r, CornerRadius::same(11), on ? th[Slot::Accent] : th[Slot::ControlFill]);
  Pos2 c{on ? r.right() - 11 : r.left() + 11, r.center().y};
  p.circle_filled(c, 9, Color32::WHITE);
  p.circle_stroke(c, 9, Stroke{1, pal().press});
  if (resp.hovered) ui.set_cursor_icon(CursorIcon::PointingHand);
  return resp.clicked;
}

// The id is the Ui's next automatic id, so it stays the same only while the widgets added before
// it in this Ui stay the same.
bool switch_widget(Ui& ui, bool on) { return switch_widget(ui, on, ui.next_auto_id()); }

Rect row_label(Ui& ui, const Rect& row, std::string_view text, Color32 color) {
  return ui.painter().text({row.left(), row.center().y}, Align2::left_center(), text, FontId::proportional(13), color);
}

// The wrap width is at least 1, so a zero-wide area still lays out; the space reserved is 19
// points per wrapped row, and at least one row even for empty text.
void feedback_label(Ui& ui, std::string_view text, Color32 color) {
  LayoutJob job{std::string(text), FontId::proportional(12), color};
  job.wrap_width = std::max(1.0f, ui.available_size().x);
  auto g = ui.painter().layout(std::move(job));
  size_t rows = std::max<size_t>(1, g->rows.size());
  Rect r = ui.allocate_space({g->size.x, 19.0f * float(rows)});
  // Each row sits in the middle of its 19-point line.
  float pad = (19.0f - g->metrics.row_height) / 2;
  // When the font's row is taller than 19 points, the text starts at the row's top rather than
  // above it.
  ui.painter().galley({r.left(), r.top() + std::max(0.0f, pad)}, g, color);
}

// Scales the hover colour's alpha by t, capped at 1: alpha 80 at t = 0.5 becomes 40, and finish
// then premultiplies the channels at 40.
Color32 hover_fill(Color32 hover, float t) {
  float a = std::min(std::round(std::min(t, 1.0f) * float(hover.a)), 255.0f);
  auto alpha = uint8_t(std::max(a, 0.0f));
  return finish(hover.r, hover.g, hover.b, alpha);
}

// The id comes from id_text alone, so two buttons given the same id_text share interaction and
// hover state. The fill is skipped while the hover value is still near zero.
bool text_btn_rect(Ui& ui, std::string_view id_text, std::string_view label, Color32 text_color, Color32 hover_color,
                   const Rect& rect) {
  Id id = Id::of(id_text);
  Response r = ui.interact(rect, id, Sense::click_only());
  float t = hover_t(ui, id, r.hovered);
  const Painter& p = ui.painter();
  if (t > 0.001f) p.rect_filled(rect, CornerRadius::same(6), hover_fill(hover_color, t));
  p.text({rect.left() + 6, rect.center().y}, Align2::left_center(), label, FontId::proportional(13), text_color);
  if (r.hovered) ui.set_cursor_icon(CursorIcon::PointingHand);
  return r.clicked;
}

// Mixes every stored byte, alpha included, then premultiplies at the mixed alpha: halfway between
// 255,255,255,255 and 0,0,0,0 the bytes are 128 each, and finish gives 64,64,64,128.
Color32 lerp_color(Color32 a, Color32 b, float t) {
  t = std::clamp(t, 0.0f, 1.0f);
  auto mix = [&](uint8_t x, uint8_t y) { return round_byte(float(x) + (float(y) - float(x)) * t); };
  return finish(mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b), mix(a.a, b.a));
}

// A null home returns the converted path unchanged, and an empty home is refused because it would
// match every path. The match is a plain byte prefix: with home /home/u, /home/ux/n becomes ~x/n.
std::string abbreviate_home_with(std::string_view path, const char* home) {
  std::string text = bkl_core::utf8::lossy(path);
  if (!home) return text;
  std::string h = bkl_core::utf8::lossy(home);
  if (!h.empty() && text.starts_with(h)) return "~" + text.substr(h.size());
  return text;
}

// HOME is used even when it names another folder; the real user's password record is consulted
// only when HOME is unset.
std::string abbreviate_home(std::string_view path) {
  const char* home = std::getenv("HOME");
  if (!home) {
    if (const passwd* pw = ::getpwuid(::getuid())) home = pw->pw_dir;
  }
  return abbreviate_home_with(path, home);
}

}  // namespace bkl_ui::settings_window

/*
 * Draws keyboard-key caps. layout_label lays out the text, cap_size pads it, and paint_at fills a
 * rounded rectangle in the field background, outlines it in shadow_color and adds a thin strip
 * along the bottom. cap allocates and paints in one step; paint and paint_anchored differ only in
 * where the label's vertical centre goes.
 */
#include "bkl_ui/look/kbd.hpp"

#include "bkl_ui/look/theme.hpp"

namespace bkl_ui::kbd {

namespace {

using namespace bkl_gui;

constexpr float RADIUS = 5;

// The label starts 5 px from the left, half of the 10 px that cap_size adds, and a null label
// paints an empty cap. The strip spans max.y - 2 to max.y - 1, inset 3 px on each side.
void paint_at(const Painter& p, const Rect& r, const std::shared_ptr<const Galley>& label, float center_y) {
  Color32 shadow = shadow_color();
  p.rect_filled(r, CornerRadius::same(RADIUS), theme::current()[theme::Slot::FieldBackground]);
  p.rect_stroke(r, CornerRadius::same(RADIUS), Stroke{1, shadow}, StrokeKind::Inside);
  p.rect_filled(Rect::from_min_max({r.min.x + 3, r.max.y - 2}, {r.max.x - 3, r.max.y - 1}), CornerRadius::same(1),
                shadow);
  if (label) p.galley({r.min.x + 5, center_y - label->size.y / 2}, label);
}

}  // namespace

Color32 shadow_color() {
  const theme::Theme& th = theme::current();
  // The paper theme uses a fixed colour; every other theme scales its stroke base to alpha 61.
  if (th.name == "paper") return {10, 8, 7, 61};
  Color32 c = th[theme::Slot::StrokeBase];
  // Rounded v x 61 / 255, so 255 gives (15555 + 127) / 255 = 61.
  auto m = [](uint8_t v) { return uint8_t((unsigned(v) * 61 + 127) / 255); };
  return {m(c.r), m(c.g), m(c.b), 61};
}

std::shared_ptr<const Galley> layout_label(const Fonts& fonts, std::string_view label) {
  LayoutJob job;
  job.text = std::string(label);
  job.font = FontId::monospace(11);
  job.color = theme::current()[theme::Slot::ChromeWeakText];
  return std::make_shared<const Galley>(layout(fonts, std::move(job)));
}

Vec2 cap_size(const Galley& label) { return {label.size.x + 10, label.size.y + 4}; }

Response cap(Ui& ui, std::string_view label) {
  auto g = layout_label(ui.ctx().fonts(), label);
  auto [rect, resp] = ui.allocate_exact_size(cap_size(*g), Sense::hover());
  paint(ui.painter(), rect, g);
  return resp;
}

float cap_w(const Ui& ui, std::string_view label) {
  // Uses the same monospace 11 font and 10 px padding as layout_label and cap_size, measured
  // without building a galley.
  return text_width(ui.ctx().fonts(), label, FontId::monospace(11)) + 10;
}

void paint(const Painter& p, const Rect& r, const std::shared_ptr<const Galley>& label) {
  paint_at(p, r, label, r.center().y);
}

void paint_anchored(const Painter& p, const Rect& r, const std::shared_ptr<const Galley>& label, float anchor_y) {
  paint_at(p, r, label, anchor_y);
}

}  // namespace bkl_ui::kbd

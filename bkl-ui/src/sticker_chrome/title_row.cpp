#include "bkl_ui/sticker_chrome/title_row.hpp"

#include "bkl_ui/i18n.hpp"
#include "bkl_ui/look/icons.hpp"
#include "bkl_ui/look/theme.hpp"

namespace bkl_ui::sticker_chrome {

// A plain row: the title and a close button. The full row (pin, done, reminder, colour, delete,
// the editable title and the drag area) replaces it.
void title_row(bkl_gui::Ui& ui, const SharedBoard&, std::string_view id, const StickerHandles& handles,
               const StickerView& view, std::optional<Sheet>, const StickerLabels&, float, float, const Pal& pal) {
  using namespace bkl_gui;
  auto [row, _] = ui.allocate_exact_size(Vec2{ui.available_size().x, TITLE_ROW_H}, Sense::hover());
  const Painter& p = ui.painter();
  const float close_x = row.max.x - 30;
  Rect close_rect = Rect::from_min_size(Pos2{close_x + 7, row.center().y - 8}, Vec2{16, 16});
  auto g = p.layout(LayoutJob{i18n::strip_bidi_isolate(view.title), theme::bold_font(), pal.ink,
                              std::max(close_x - row.min.x - 20, 0.0f), 1, true});
  p.galley(Pos2{row.min.x + 14, row.center().y - g->size.y / 2}, g, pal.ink);
  Response r = ui.interact(close_rect, ui.make_id("tbtn-close", id), Sense::click_only());
  if (r.hovered) p.rect_filled(close_rect.expand(2), CornerRadius::same(6), pal.hover);
  icons::close(p, close_rect.shrink(2), pal.icon);
  if (r.clicked) push_cmd(handles, state::UiCmd::CloseSticker{std::string(id)});
}

}  // namespace bkl_ui::sticker_chrome

/*
 * Draws the board's list chips and the controls that add, rename and delete lists. Clicks and keys
 * become UiCmd pushes on the shared queue and writes to the shared cells. chip_row lays out the
 * inbox chip, one chip per list and then the new-list chip or its text field. A secondary press on
 * a list chip stores a ChipMenu in the context memory, which chip_menu reads to offer rename or
 * delete. Rename fills renaming and rename_text for rename_row; delete arms list_delete_armed, and
 * list_delete_confirmation pushes DeleteBoard only on a further click.
 */
#include "bkl_core/unicode.hpp"
#include "bkl_ui/board/board_lists.hpp"

#include <cmath>

#include "bkl_gui/context.hpp"
#include "bkl_gui/ui.hpp"
#include "bkl_ui/board/board_focus.hpp"
#include "bkl_ui/board/board_rows.hpp"
#include "bkl_ui/look/icons.hpp"
#include "bkl_ui/look/motion.hpp"

namespace bkl_ui::board_window {

using namespace bkl_gui;
using bkl_ui::state::UiCmd;

namespace {

// The same font both draws chip labels and measures them, so the cut labels fit their chips.
const FontId CHIP_FONT = FontId::proportional(12.5f);

// The open chip menu: which list, and where.
struct ChipMenu {
  std::string name{};
  Pos2 at{};
};
// One fixed id, so at most one chip menu is open, and a later secondary press replaces it.
Id menu_id() { return Id::of("board-chip-menu"); }

// Looks at this frame's raw pointer events, not at the chip's Response, for a secondary press
// inside r.
bool secondary_pressed_in(const Ui& ui, const Rect& r) {
  for (const auto& ev : ui.input().events) {
    if (const auto* b = std::get_if<PointerButtonEvent>(&ev)) {
      if (b->button == PointerButton::Secondary && b->pressed && r.contains(b->pos)) return true;
    }
  }
  return false;
}

void hover_button(Ui& ui, const Theme& th, const Rect& r, Response& resp) {
  // Paints the highlight first, so whatever is drawn after it, such as an icon, stays on top.
  if (resp.hovered) ui.painter().rect_filled(r, CornerRadius::same(6), slot(th, 1));
}

Color32 outline_color(const Theme& th) { return at_pct(slot(th, 26), 18); }

}  // namespace

void board_chip_ui(Ui& ui, BoardHandles& h, const bkl_ui::i18n::I18n& i18n, const Theme& th, std::string_view name,
                   std::string label, std::string_view shown, bool no_menu, Color32 outline) {
  (void)i18n;
  // The inbox chip has name "", and a chip is shown as selected when its name equals `shown`.
  const bool selected = name == shown;
  Color32 fill = selected ? slot(th, 17) : slot(th, 4);
  Color32 text = selected ? slot(th, 14) : slot(th, 6);
  label = cut_to_width(label, CHIP_LABEL_MAX, [&](std::string_view s) { return text_w(ui, s, CHIP_FONT); });
  float w = text_w(ui, label, CHIP_FONT);
  // The 22 px add 11 px of padding on each side of the label.
  auto [r, resp] = ui.allocate_exact_size({w + 22, 24}, Sense::click_only());
  const Painter& p = ui.painter();
  p.rect_filled(r, full_round(r), fill);
  p.rect_stroke(r, full_round(r), Stroke{1, outline});
  p.text(r.center(), Align2::center_center(), label, CHIP_FONT, text);
  if (resp.hovered) ui.set_cursor_icon(CursorIcon::PointingHand);
  // Clicking the inbox pushes SetCurrentBoard with "".
  if (resp.clicked) h.cmds->push(UiCmd::SetCurrentBoard{std::string(name)});
  // The menu opens only for a chip whose centre lies inside the clip rect, so a chip scrolled out
  // of view cannot open it. The menu is placed 2 px below the chip's bottom-left corner.
  if (!no_menu && secondary_pressed_in(ui, r) && p.clip_rect().contains(r.center())) {
    ui.ctx().memory().insert(menu_id(), ChipMenu{std::string(name), r.left_bottom() + Vec2{0, 2}});
  }
}

// Dashes around a stadium outline. The path runs along the top edge, the right half-circle, the
// bottom edge right to left and then the left half-circle, giving L = 2(s + πr). For a 100×24
// rect, rad is 12, s is 76 and L is about 227.4, which gives 38 dashes.
std::vector<std::pair<Pos2, Pos2>> stadium_dashes(const Rect& r) {
  const float rad = r.height() / 2;
  // A rect narrower than it is tall gives s = 0, and the outline becomes a circle.
  const float s = std::max(0.0f, r.width() - r.height());
  const float pi = float(M_PI);
  const float arc = pi * rad;
  const float L = 2 * (s + arc);
  const Pos2 lc{r.left() + rad, r.center().y}, rc{r.left() + rad + s, r.center().y};
  auto point = [&](float d) -> Pos2 {
    if (d <= s) return {r.left() + rad + d, r.top()};
    d -= s;
    if (d <= arc) {
      // y grows downwards, so −π/2 is the top of the right arc and rising angles go clockwise on
      // screen.
      float a = -pi / 2 + d / rad;
      return {rc.x + rad * std::cos(a), rc.y + rad * std::sin(a)};
    }
    d -= arc;
    if (d <= s) return {r.left() + rad + s - d, r.bottom()};
    d -= s;
    float a = pi / 2 + d / rad;
    return {lc.x + rad * std::cos(a), lc.y + rad * std::sin(a)};
  };
  std::vector<std::pair<Pos2, Pos2>> out;
  // Dashes 3 px long every 6 px, the last one clamped to L so it does not run past the start.
  for (float d = 0; d < L; d += 6) out.emplace_back(point(d), point(std::min(d + 3, L)));
  return out;
}

namespace {

void new_list_chip(Ui& ui, const Theme& th, BoardHandles& h, const bkl_ui::i18n::I18n& i18n) {
  std::string label = i18n.tr("new-board");
  float w = text_w(ui, label, CHIP_FONT);
  // 39 px of extra width: 11 px of padding, a 12 px icon, a 5 px gap before the label at +28, and
  // 11 px after the label.
  auto [r, resp] = ui.allocate_exact_size({w + 39, 24}, Sense::click_only());
  const Painter& p = ui.painter();
  for (const auto& [a, b] : stadium_dashes(r)) p.line_segment(a, b, Stroke{1, outline_color(th)});
  const float cy = r.center().y;
  bkl_ui::icons::plus(p, Rect::from_min_max({r.left() + 11, cy - 6}, {r.left() + 23, cy + 6}), slot(th, 6));
  text_left(ui, r.left() + 28, cy, label, CHIP_FONT, slot(th, 6));
  if (resp.hovered) ui.set_cursor_icon(CursorIcon::PointingHand);
  if (resp.clicked) {
    h.adding_board->set(true);
    // Marking the field pending lets guarded_request_focus focus it once on its first draw.
    h.focus->with([](BoardFocus& f) { f.pending = new_board_id(); });
  }
}

void new_list_input(Ui& ui, const Theme& th, BoardHandles& h, const bkl_ui::i18n::I18n& i18n) {
  // The text lock is held for the whole call, and the field edits the cell's value in place.
  std::lock_guard text_lock(h.new_list_text->mu);
  std::string& text = h.new_list_text->value;
  const FontId f13 = FontId::proportional(13);
  // The field grows with its text but is never narrower than 88 px.
  float w = std::max(text_w(ui, text, f13) + 22, 88.0f);
  Rect r = ui.allocate_space({w, 24});
  const Painter& p = ui.painter();
  p.rect_filled(r, full_round(r), slot(th, 4));
  p.rect_stroke(r.shrink(1), CornerRadius::same(12), Stroke{2, slot(th, 14)});
  Rect area = Rect::from_min_max({r.left() + 11, r.top()}, {r.right() - 11, r.bottom()});
  ui.child(area, Layout::left_to_right(false), [&](Ui& c) {
    // The field's width leaves the same 11 px inset on each side as `area`.
    Response field = board_text_field(c, text, new_board_id(), r.width() - 22);
    guarded_request_focus(c, h.focus, field);
    if (text.empty()) {
      Painter clipped = c.painter().with_clip_rect(area);
      clipped.text({area.left(), area.center().y}, Align2::left_center(), i18n.tr("new-board"), f13, slot(th, 6));
    }
  });
  std::string name(bkl_core::unicode::trim_ascii(text));
  // Enter with only blanks does nothing and the field stays open. Enter and Escape are read from
  // the frame's input, whatever field has focus.
  if (!name.empty() && ui.input().key_pressed(Key::Enter)) {
    text.clear();
    h.adding_board->set(false);
    h.cmds->push(UiCmd::CreateBoard{name});
  } else if (ui.input().key_pressed(Key::Escape)) {
    text.clear();
    h.adding_board->set(false);
  }
}

}  // namespace

// The inbox chip passes no_menu, so it can never be renamed or deleted from a menu.
void chip_row(Ui& ui, const Theme& th, BoardHandles& h, const bkl_ui::i18n::I18n& i18n, std::string_view shown,
              const std::vector<std::string>& names) {
  ui.horizontal_wrapped([&](Ui& row) {
    row.spacing_mut().item_spacing = {6, 6};
    row.add_space(12);
    const Color32 outline = outline_color(th);
    board_chip_ui(row, h, i18n, th, "", i18n.tr("inbox"), shown, true, outline);
    for (const auto& n : names) board_chip_ui(row, h, i18n, th, n, n, shown, false, outline);
    if (h.adding_board->get()) {
      new_list_input(row, th, h, i18n);
    } else {
      new_list_chip(row, th, h, i18n);
    }
  });
}

// Runs each frame; it draws only while a ChipMenu is stored under menu_id.
void chip_menu(Ui& ui, const Theme& th, const bkl_ui::i18n::I18n& i18n, BoardHandles& h) {
  auto& mem = ui.ctx().memory();
  auto menu = mem.get<ChipMenu>(menu_id());
  if (!menu) return;
  const FontId f = FontId::proportional(13);
  std::string rename = i18n.tr("rename-board"), del = i18n.tr("delete");
  float w = std::max(text_w(ui, rename, f), text_w(ui, del, f)) + 24;
  // Two 26 px rows with 4 px of padding on every side.
  Rect box = Rect::from_min_size(menu->at, {w + 8, 2 * 26 + 8});
  Rect win = ui.max_rect();
  // The box is shifted left or up to stay inside max_rect; it is never shifted right or down.
  if (box.right() > win.right()) box = box.translate({win.right() - box.right(), 0});
  if (box.bottom() > win.bottom()) box = box.translate({0, win.bottom() - box.bottom()});
  Painter p = ui.painter().with_layer(Layer::Foreground);
  // With the clip removed on the foreground layer, the menu draws over the rows and outside the
  // chip row's clip.
  p.clip = Rect::everything();
  p.rect(box, CornerRadius::same(8), slot(th, 4), Stroke{1, outline_color(th)});
  bool close = false;
  Rect b1 = Rect::from_min_size(box.min + Vec2{4, 4}, {w, 26});
  Rect b2 = b1.translate({0, 26});
  // Ids include the list name, so a menu for another list does not reuse the interaction state.
  Response r1 = ui.interact(b1, Id::make("board-chip-menu-rename", menu->name), Sense::click_only());
  Response r2 = ui.interact(b2, Id::make("board-chip-menu-delete", menu->name), Sense::click_only());
  for (auto [rr, resp, label] : {std::tuple{b1, r1, rename}, std::tuple{b2, r2, del}}) {
    if (resp.hovered) p.rect_filled(rr, CornerRadius::same(6), slot(th, 1));
    p.text({rr.left() + 12, rr.center().y}, Align2::left_center(), label, f, slot(th, 5));
  }
  if (r1.clicked) {
    // The field starts with the current name. mark_rename_input_opened has the rename field take
    // focus when rename_row first draws it.
    h.rename_text->set(menu->name);
    h.renaming->set(menu->name);
    mark_rename_input_opened(h);
    close = true;
  } else if (r2.clicked) {
    Instant now = ui.ctx().now();
    // Arming records the current instant, and armed_list drops the entry once arm_holds no longer
    // accepts it.
    h.list_delete_armed->with([&](auto& m) { m[menu->name] = now; });
    close = true;
  }
  // A press anywhere else, or Escape, closes the menu.
  const auto& ptr = ui.input().pointer;
  // Only a primary press outside the box closes it here; presses on the two entries were handled
  // above.
  if (ptr.primary_pressed && ptr.pos && !box.contains(*ptr.pos)) close = true;
  if (ui.input().key_pressed(Key::Escape)) close = true;
  if (close) mem.remove(menu_id());
}

std::optional<std::string> armed_list(BoardHandles& h, Instant now) {
  return h.list_delete_armed->with([&](auto& m) -> std::optional<std::string> {
    // Entries without an instant or with an expired arm are erased. Of those left, only the first
    // in map order, the smallest name, is offered.
    std::erase_if(m, [&](const auto& e) { return !e.second || !arm_holds(*e.second, now); });
    if (m.empty()) return std::nullopt;
    return m.begin()->first;
  });
}

void list_delete_confirmation(Ui& ui, const Theme& th, const bkl_ui::i18n::I18n& i18n, BoardHandles& h) {
  auto name = armed_list(h, ui.ctx().now());
  if (!name) return;
  const FontId f = FontId::proportional(13);
  std::string text = bkl_ui::i18n::strip_bidi_isolate(i18n.tr("delete-board-arm", bkl_ui::i18n::Args{{"name", *name}}));
  Rect row = ui.allocate_space({ui.available_rect_before_wrap().width(), 38});
  const float cy = row.center().y;
  // The pill adds 42 px to the text: the icon at +12, the text at +30, and 12 px after it.
  Rect pill = Rect::from_min_max({row.left() + 12, cy - 13}, {row.left() + 12 + text_w(ui, text, f) + 42, cy + 13});
  Response pr = ui.interact(pill, Id::of("bdel-pill"), Sense::click_only());
  float t = ui.ctx().animate_bool(Id::of("bdel-pill-hf"), pr.hovered,
                                  double(bkl_ui::motion::CONTROL_FAST_MS.load()) / 1000.0);
  const Painter& p = ui.painter();
  // The background shifts at most 10% towards the warning colour, fading in over CONTROL_FAST_MS.
  p.rect_filled(pill, CornerRadius::same(13), blend(slot(th, 11), slot(th, 21), 0.1f * t));
  bkl_ui::icons::trash(p, Rect::from_min_max({pill.left() + 12, cy - 6}, {pill.left() + 24, cy + 6}), slot(th, 21));
  text_left(ui, pill.left() + 30, cy, text, f, slot(th, 21));
  // Repaints every 50 ms while a list is armed, so the row goes away when the arm expires even
  // without input.
  ui.ctx().request_repaint_after(std::chrono::milliseconds(50));
  Rect dismiss = Rect::from_min_size({pill.right() + 6, cy - 12}, {24, 24});
  Response dr = ui.interact(dismiss, Id::of("bdel-dismiss"), Sense::click_only());
  hover_button(ui, th, dismiss, dr);
  bkl_ui::icons::close(p, dismiss.shrink(4.5f), slot(th, 6));
  if (pr.hovered || dr.hovered) ui.set_cursor_icon(CursorIcon::PointingHand);
  // Confirming or dismissing clears every arm, not just the one shown.
  if (pr.clicked) {
    h.list_delete_armed->with([](auto& m) { m.clear(); });
    h.cmds->push(UiCmd::DeleteBoard{*name});
  } else if (dr.clicked) {
    h.list_delete_armed->with([](auto& m) { m.clear(); });
  }
}

RenameDecision rename_decision(bool enter, bool escape, bool ok_clicked, bool cancel_clicked) {
  // Commit is checked first, so Enter and Escape in the same frame give Commit.
  if (enter || ok_clicked) return RenameDecision::Commit;
  if (escape || cancel_clicked) return RenameDecision::Cancel;
  return RenameDecision::None;
}

void rename_row(Ui& ui, const Theme& th, BoardHandles& h) {
  auto old = h.renaming->get();
  if (!old) return;
  Rect row = ui.allocate_space({ui.available_rect_before_wrap().width(), 40});
  const float cy = row.center().y;
  // Leaves 70 px for the two 24 px buttons, which start 6 px and 36 px past the box.
  Rect box = Rect::from_min_max({row.left() + 12, cy - 14}, {row.right() - 70, cy + 14});
  const Painter& p = ui.painter();
  p.rect_filled(box, CornerRadius::same(8), slot(th, 4));
  // The rename text stays locked through drawing and the decision below.
  std::lock_guard text_lock(h.rename_text->mu);
  std::string& text = h.rename_text->value;
  Rect area = Rect::from_min_max({box.left() + 8, box.top()}, {box.right() - 8, box.bottom()});
  ui.child(area, Layout::left_to_right(false), [&](Ui& c) {
    Response field = board_text_field(c, text, rename_id(), box.width() - 16);
    guarded_request_focus(c, h.focus, field);
  });
  // Drawn after the field, so the accent outline sits above it.
  p.rect_stroke(box.shrink(1), CornerRadius::same(8), Stroke{2, slot(th, 14)});
  const bool enter = ui.input().key_pressed(Key::Enter);
  const bool escape = ui.input().key_pressed(Key::Escape);
  Rect ok = Rect::from_min_size({box.right() + 6, cy - 12}, {24, 24});
  Rect cancel = ok.translate({30, 0});
  bool ok_clicked = false;
  // In a frame with Enter the ok button is neither drawn nor asked, since Enter already commits.
  if (!enter) {
    Response r = ui.interact(ok, Id::of("rename-ok"), Sense::click_only());
    hover_button(ui, th, ok, r);
    bkl_ui::icons::check(p, ok.shrink(4.5f), slot(th, 5));
    ok_clicked = r.clicked;
  }
  Response rc = ui.interact(cancel, Id::of("rename-cancel"), Sense::click_only());
  hover_button(ui, th, cancel, rc);
  bkl_ui::icons::close(p, cancel.shrink(4.5f), slot(th, 6));
  switch (rename_decision(enter, escape, ok_clicked, rc.clicked)) {
    case RenameDecision::Commit: {
      std::string fresh(bkl_core::unicode::trim_ascii(text));
      text.clear();
      h.renaming->set(std::nullopt);
      // Commit closes the row in every case but pushes RenameBoard only for a trimmed name that is
      // not empty and differs from the old one.
      if (!fresh.empty() && fresh != *old) h.cmds->push(UiCmd::RenameBoard{*old, fresh});
      break;
    }
    case RenameDecision::Cancel:
      text.clear();
      h.renaming->set(std::nullopt);
      break;
    case RenameDecision::None: break;
  }
}

}  // namespace bkl_ui::board_window

#include "bkl_ui/sticker_chrome/title_row.hpp"

#include "bkl_core/tasks_compat.hpp"
#include "bkl_gui_text_field/text_field.hpp"
#include "bkl_platform_mac/ntv/session/editor.hpp"
#include "bkl_ui/look/icons.hpp"
#include "bkl_ui/look/motion.hpp"
#include "bkl_ui/look/window_grab.hpp"
#include "bkl_ui/sticker_ntv/sticker_ntv.hpp"

namespace bkl_ui::sticker_chrome {

using namespace bkl_gui;
using state::UiCmd;

namespace {

// Where the trailing date and repeat markers of a title begin (its length when it has none). White
// space the user typed before them stays part of the title, so typing a blank at the end of a
// title with a reminder keeps it.
size_t title_markers_at(std::string_view title) {
  const size_t kept = bkl_core::tasks_compat::strip_tasks_markers(title).size();
  if (kept == title.size()) return kept;
  size_t first = title.size();
  for (std::string_view marker : {"\U0001F4C5", "\U0001F501"}) {
    size_t at = title.find(marker, kept);
    if (at != std::string_view::npos) first = std::min(first, at);
  }
  if (first == title.size()) return title.size();  // only white space was stripped: nothing to hide
  // One blank goes with the marker, as it was written.
  if (first > kept && title[first - 1] == ' ') --first;
  return first;
}

double secs(const std::atomic<uint64_t>& ms) { return double(ms.load()) / 1000.0; }

// The first characters of a title, far more than the row shows, cut at a character's start.
std::string title_start(const std::string& title) {
  size_t n = std::min<size_t>(title.size(), 400);
  while (n > 0 && n < title.size() && (static_cast<unsigned char>(title[n]) & 0xC0) == 0x80) --n;
  return title.substr(0, n);
}

// The row's running state: the x cursor of the right-hand buttons, right to left.
struct BtnRow {
  float cursor;
  Rect row;
  std::string_view id;
  const Pal& pal;
};

struct Btn {
  Response resp;
  Rect rect;
  float h;
};

// Places one 24 x 24 button gap + 24 left of the cursor and paints its hover and press fills;
// the caller paints the icon.
Btn title_btn(BtnRow& st, Ui& ui, std::string_view name, Color32 fill, float gap) {
  float x = st.cursor - (gap + 24);
  st.cursor = x;
  Rect r = Rect::from_min_max({x, st.row.top() + 7}, {x + 24, st.row.top() + 31});
  Response resp = ui.interact(r, Id::make("tbtn", st.id).with(name), Sense::click_only());
  GuiContext& ctx = ui.ctx();
  float h = ctx.animate_bool(Id::make("tbtn-fade", st.id).with(name), resp.hovered, secs(motion::CONTROL_FAST_MS));
  const Painter& p = ui.painter();
  if (h > 0.001f) p.rect_filled(r, CornerRadius::same(6), fill.scaled(h));
  float pr = ctx.animate_bool(Id::make("tbtn-press", st.id).with(name), resp.is_pointer_button_down_on,
                              secs(motion::FAST_MS));
  if (pr > 0.001f) p.rect_filled(r, CornerRadius::same(6), st.pal.ink.scaled(0.28f * pr));
  return {resp, r, h};
}

bool clicked(const Response& r) { return r.clicked; }

Rect icon_area(const Rect& button) { return button.shrink(4.5f); }

void toggle_sheet(const StickerHandles& handles, std::string_view id, std::optional<Sheet> open, Sheet which) {
  if (!handles.sheets) return;
  handles.sheets->with([&](auto& m) {
    if (open == which) {
      m.erase(std::string(id));
    } else {
      m[std::string(id)] = which;
    }
  });
}

// Moves the window with the pointer on the screen while the row is dragged, and to where the
// button came up at its release.
void window_drag(Ui& ui, const Response& row, std::string_view id, const StickerHandles& handles, Pos2 stored) {
  if (!handles.drag_anchors) return;
  GuiContext& ctx = ui.ctx();
  auto pointer = [&] {
    return look::screen_pointer(ui, handles.cursor_point ? handles.cursor_point() : std::nullopt);
  };
  if (row.drag_started) {
    const auto grab = look::window_grab(ui, stored, pointer());
    handles.drag_anchors->with([&](auto& m) { m[std::string(id)] = DragAnchor{grab.offset, grab.last}; });
  }
  if (row.dragged || row.drag_started) {
    std::optional<Pos2> target;
    bool present = handles.drag_anchors->with([&](auto& m) {
      auto it = m.find(std::string(id));
      if (it == m.end()) return false;
      if (auto at = pointer()) {
        if (*at != it->second.last) {
          it->second.last = *at;
          target = *at - it->second.offset;
        }
      }
      return true;
    });
    if (target) ctx.send_viewport_cmd(ui.viewport_id(), cmd::OuterPosition{*target});
    if (present) ctx.request_repaint();
  }
  if (row.drag_stopped) {
    std::optional<Pos2> target;
    handles.drag_anchors->with([&](auto& m) {
      auto it = m.find(std::string(id));
      if (it == m.end()) return;
      target = look::window_release_target(ui, {it->second.offset, it->second.last}, pointer());
      m.erase(it);
    });
    if (target) ctx.send_viewport_cmd(ui.viewport_id(), cmd::OuterPosition{*target});
  }
}

}  // namespace

Rect title_area(const Rect& row) {
  // The done button's left edge is 167 points left of the row's right edge, and the title keeps
  // 6 points from it. A window narrower than the fixed parts leaves no room: zero wide.
  float left = row.left() + 54;
  float right = std::max(left, row.right() - 167 - 6);
  return Rect::from_min_max({left, row.top()}, {right, row.bottom()});
}

bool title_focused(Ui& ui, std::string_view id) {
  auto& mem = ui.ctx().memory();
  const auto field = mem.get<Id>(Id::make("sticky-title-id", id));
  return field && mem.has_focus(ui.viewport_id(), *field);
}

void title_row(Ui& ui, const SharedBoard& board, std::string_view id, const StickerHandles& handles, StickerView& view,
               std::optional<Sheet> sheet, const StickerLabels& labels, float pos_x, float pos_y, const Pal& pal) {
  GuiContext& ctx = ui.ctx();
  const Painter& p = ui.painter();

  // 1-2. The row, which drags the window.
  Rect row = ui.allocate_space({ui.available_size().x, TITLE_ROW_H});
  Response row_resp = ui.interact(row, Id::make("title-row", id), Sense::drag_only());
  window_drag(ui, row_resp, id, handles, {pos_x, pos_y});
  const float x0 = row.left(), y0 = row.top(), x1 = row.right();

  // 3. Icons and grip fade in while the pointer is over the row.
  bool over = row_resp.contains_pointer || row_resp.dragged;
  float fade_t = ctx.animate_bool(Id::make("title-fade", id), over, secs(motion::CHROME_HOVER_MS));
  auto idle = [&](float h) { return Color32::lerp(pal.ink_soft, pal.ink, h).scaled(fade_t); };

  // 4-10. The right-hand buttons.
  BtnRow st{x1 - 6, row, id, pal};
  Btn close = title_btn(st, ui, "close", pal.alert_fill, 0);
  icons::close(p, icon_area(close.rect), Color32::lerp(pal.ink_soft, pal.alert, close.h).scaled(fade_t));
  ui.on_hover_text(close.resp, labels.tip_close);
  if (clicked(close.resp)) push_cmd(handles, UiCmd::CloseSticker{std::string(id)});

  Btn pin = title_btn(st, ui, "pin", view.pinned ? pal.done_fill : pal.hover, 2);
  icons::pin(p, icon_area(pin.rect), view.pinned ? pal.done : idle(pin.h));
  ui.on_hover_text(pin.resp, view.pinned ? labels.tip_unpin : labels.tip_pin);
  if (clicked(pin.resp)) push_cmd(handles, UiCmd::TogglePin{std::string(id)});

  bool following = board && board->with([&](state::BoardState& b) {
    const auto* n = std::as_const(b).get(id);
    return n && n->follow_spaces;
  });
  Btn follow = title_btn(st, ui, "follow", following ? pal.done_fill : pal.hover, 2);
  icons::layers(p, icon_area(follow.rect), following ? pal.done : idle(follow.h));
  ui.on_hover_text(follow.resp, labels.follow_spaces_tip);
  if (clicked(follow.resp)) push_cmd(handles, UiCmd::SetFollowSpaces{std::string(id)});

  Btn del = title_btn(st, ui, "del", pal.alert_fill, 9);
  float sep_x = del.rect.right() + 4;
  p.line_segment({sep_x, y0 + 10}, {sep_x, y0 + 24}, Stroke{1, pal.press.scaled(fade_t)});
  const Instant now = ctx.now();
  bool armed = handles.delete_arms && handles.delete_arms->with([&](auto& m) {
    auto it = m.find(std::string(id));
    return it != m.end() && (now <= it->second || now - it->second <= DELETE_ARM_WINDOW);
  });
  float arm = ctx.animate_bool(Id::make("tbtn-arm", id), armed, secs(motion::CONTROL_FAST_MS));
  icons::trash(p, icon_area(del.rect), (armed ? pal.alert : idle(del.h)).scaled_round(1 - arm));
  ui.on_hover_text(del.resp, labels.tip_delete);
  if (!armed && clicked(del.resp) && handles.delete_arms) {
    handles.delete_arms->with([&](auto& m) { m[std::string(id)] = now; });
  }

  bool remind_on = sheet == Sheet::Clock || view.due.has_value();
  Btn remind = title_btn(st, ui, "clock", remind_on ? pal.done_fill : pal.hover, 2);
  icons::clock(p, icon_area(remind.rect), (remind_on ? pal.done : idle(remind.h)).scaled_round(1 - arm));
  ui.on_hover_text(remind.resp, labels.tip_remind);
  if (clicked(remind.resp)) toggle_sheet(handles, id, sheet, Sheet::Clock);

  Btn done = title_btn(st, ui, "check", view.done ? pal.done_fill : pal.hover, 2);
  icons::check(p, icon_area(done.rect), (view.done ? pal.done : idle(done.h)).scaled_round(1 - arm));
  ui.on_hover_text(done.resp, view.done ? labels.tip_undone : labels.tip_done);
  if (clicked(done.resp)) push_cmd(handles, UiCmd::ToggleDone{std::string(id)});

  // 11. Grip dots and the colour dot.
  for (float gx : {8.0f, 12.0f}) {
    for (float gy : {15.0f, 19.0f, 23.0f}) p.circle_filled({x0 + gx, y0 + gy}, 1.6f, pal.ink.scaled(fade_t));
  }
  Rect dot = Rect::from_min_size({x0 + 27.5f, y0 + 7}, {24, 24});
  Response dot_resp = ui.interact(dot, Id::make("tbtn", id).with("dot"), Sense::click_only());
  float dh = ctx.animate_bool(Id::make("tbtn-fade", id).with("dot"), dot_resp.hovered, secs(motion::CONTROL_FAST_MS));
  Pos2 c = dot.center();
  p.circle_filled(c, 4, pal.ink.scaled(0.78f));
  if (dh > 0.001f) p.circle_stroke(c, 4, Stroke{1 + 0.5f * dh, Color32::lerp(pal.ink, pal.ink_soft, dh).scaled(dh)});
  if (sheet == Sheet::Palette) p.circle_stroke(c, 7.5f, Stroke{1.5f, pal.done});
  // With the colour sheet open its heading already says what the dot is; the tip would lie over it.
  if (sheet != Sheet::Palette) ui.on_hover_text(dot_resp, labels.tip_color);
  if (clicked(dot_resp)) toggle_sheet(handles, id, sheet, Sheet::Palette);

  // 12. The title, edited in place under the ephemeral notes' lock, then the board's.
  const Id title_id = Id::make("sticky-title-id", id);
  const Rect area = title_area(row);
  bool found = false;
  bool is_board_note = false;
  std::optional<std::string> edited;
  auto edit = [&](std::string& stored) {
    found = true;
    // The row shows and edits the title without the date and repeat markers at its end; an edit
    // keeps them, so the file still carries the note's reminder for task-list tools.
    const size_t cut = title_markers_at(stored);
    std::string title = stored.substr(0, cut);
    const std::string markers = stored.substr(cut);
    std::string before = title;
    ui.child(area, Layout::left_to_right(true), [&](Ui& a) {
      if (view.done) {
        ctx.memory().remove(title_id);
        if (area.width() >= 1) {
          a.label(RichText{title, 13.0f, {}, pal.ink_soft, true}, LabelOptions{true, true, Sense::hover()});
        }
        return;
      }
      // Below one point there is no room for a field: none is shown.
      if (area.width() < 1) {
        ctx.memory().remove(title_id);
        return;
      }
      // A title too long to edit in a frame is shown only, as is the rest of such a note (the
      // line above its text says why); its start is all that fits on the row.
      if (title.size() > bkl_platform_mac::ntv::session::EDIT_MAX_BYTES) {
        ctx.memory().remove(title_id);
        a.label(RichText{title_start(title), 13.0f, {}, pal.ink, false}, LabelOptions{true, true, Sense::hover()});
        return;
      }
      a.visuals_mut().weak_text_color = pal.ink_faint;
      text_field::TextFieldOptions o;
      o.hint = labels.sticky_title_placeholder;
      o.frame = false;
      o.margin = Margin{0, 0, 4, -4};
      o.id = Id::make("sticky-title-field", id);
      const auto field = text_field::show_returning_text(a, title, o);
      ctx.memory().insert(title_id, *o.id);
      ctx.key_zone(field.response.rect);
    });
    if (!view.done && title != before) {
      stored = title + markers;
      edited = title;
    }
  };
  auto in_board = [&] {
    if (!board) return;
    board->with([&](state::BoardState& b) {
      if (auto* n = b.get(id)) {
        is_board_note = true;
        edit(n->title);
      }
    });
  };
  if (handles.ephemerals) {
    handles.ephemerals->with([&](auto& eph) {
      auto it = eph.find(std::string(id));
      if (it != eph.end()) {
        edit(it->second.note.title);
        return;
      }
      in_board();
    });
  } else {
    in_board();
  }
  if (edited) {
    if (is_board_note) board->with([&](state::BoardState& b) { b.notify_title_edited(id); });
    view.title = *edited;
  }
  if (!found) return;

  // 13. The delete confirmation pill grows left over the reminder and done buttons.
  Rect pill = Rect::from_min_max({del.rect.left() - 104 * arm, del.rect.top()}, del.rect.max);
  bool pill_hovered = del.resp.hovered || (ui.input().pointer.pos && pill.contains(*ui.input().pointer.pos));
  if (arm > 0.001f) {
    float phf = ctx.animate_bool(Id::make("tbtn-phf", id), pill_hovered, secs(motion::CONTROL_FAST_MS));
    Painter top = p.with_layer(Layer::Foreground);
    top.opacity = 1.0f;
    top.rect_filled(pill, CornerRadius::same(12), Color32::lerp(pal.alert_fill, pal.alert, 0.1f * phf));
    top.text(pill.center(), Align2::center_center(), labels.delete_arm, FontId::proportional(12), pal.alert);
  }
  if (armed) {
    Response pr = ui.interact(pill, Id::make("tbtn-del-pill", id), Sense::click_only());
    if (clicked(pr)) {
      handles.delete_arms->with([&](auto& m) { m.erase(std::string(id)); });
      push_cmd(handles, UiCmd::DeleteNote{std::string(id)});
    }
  }
}

}  // namespace bkl_ui::sticker_chrome

/*
 * Draws a board group's body: note rows 34 points high with a checkbox, a pin, a two-click delete,
 * repeat and due chips and a shortened title, then a fold for older rows. Controls never change
 * notes directly: each pushes one UiCmd, except delete arming, which lives in the shared
 * DeleteArmed map keyed by note id and is judged each frame by arm_holds. Fades and turns come
 * from animate_bool with per-row ids and the control_fast duration. A fold's open state lives in
 * the context's memory, so it survives frames.
 */
#include "bkl_ui/board/board_rows.hpp"

#include <cmath>

#include "bkl_gui/context.hpp"
#include "bkl_gui/ui.hpp"
#include "bkl_ui/look/icons.hpp"
#include "bkl_ui/look/motion.hpp"

namespace bkl_ui::board_window {

using namespace bkl_gui;
using bkl_ui::state::UiCmd;

namespace {

// Reads the shared duration in milliseconds on every call and gives seconds, as animate_bool takes
// them.
double control_fast() { return double(bkl_ui::motion::CONTROL_FAST_MS.load()) / 1000.0; }

Pos2 at(Pos2 c, float x, float y) { return {c.x + x, c.y + y}; }

void pin_glyph(const Painter& p, Pos2 c, Color32 col) {
  // Offsets from the centre c, joined into one closed outline; a separate segment below it draws
  // the needle.
  static const float head[][2] = {{-1.5f, -0.62f}, {-2.05f, 0.25f}, {-2.95f, 0.725f}, {-3.5f, 1.62f}, {-3.5f, 2.0f},
                                  {-3.3f, 2.35f},  {-3.0f, 2.5f},   {3.0f, 2.5f},     {3.3f, 2.35f},  {3.5f, 2.0f},
                                  {3.5f, 1.62f},   {2.95f, 0.725f}, {2.05f, 0.275f},  {1.5f, -0.62f}, {1.5f, -2.5f},
                                  {2.0f, -3.0f},   {1.8f, -4.4f},   {1.0f, -4.75f},   {-1.0f, -4.75f}, {-1.8f, -4.4f},
                                  {-2.0f, -3.0f},  {-1.5f, -2.5f},  {-1.5f, -0.62f}};
  std::vector<Pos2> pts;
  for (const auto& h : head) pts.push_back(at(c, h[0], h[1]));
  Stroke s{0.75f, col};
  p.closed_line(std::move(pts), s);
  p.line_segment(at(c, 0, 2.5f), at(c, 0, 5), s);
}

void trash_glyph(const Painter& p, Pos2 c, Color32 col) {
  Stroke s{0.75f, col};
  p.line_segment(at(c, -4.5f, -3), at(c, 4.5f, -3), s);
  p.closed_line({at(c, 3.5f, -3), at(c, 3.5f, 3.8f), at(c, 2.9f, 4.75f), at(c, -2.9f, 4.75f), at(c, -3.5f, 3.8f),
                 at(c, -3.5f, -3)},
                s);
  p.closed_line({at(c, -2, -3), at(c, -2, -3.75f), at(c, -1.5f, -4.75f), at(c, 1.5f, -4.75f), at(c, 2, -3.75f),
                 at(c, 2, -3)},
                s);
  p.line_segment(at(c, -1, -0.5f), at(c, -1, 2.5f), s);
  p.line_segment(at(c, 1, -0.5f), at(c, 1, 2.5f), s);
}

}  // namespace

bool arm_holds(Instant since, Instant now) {
  // An arming stamped later than now still holds. Whole seconds are compared: at 2.9 s the count
  // is 2 and it holds, at 3.0 s it is 3 and it expires.
  if (now < since) return true;
  return std::chrono::duration_cast<std::chrono::seconds>(now - since).count() < DELETE_ARM_SECS;
}

std::string repeat_text(const bkl_ui::i18n::I18n& i18n, std::string_view rule) {
  if (rule == "daily") return i18n.tr("repeat-daily");
  if (rule == "weekly") return i18n.tr("repeat-weekly");
  return std::string(rule);
}

std::string shorten_title(std::string_view title, float w, const std::function<float(std::string_view)>& width) {
  // A title given 20 points or less comes back whole, not cut, and may overrun its space.
  if (w <= 20) return std::string(title);
  return cut_to_width(title, w, width);
}

void hairline_rule(Ui& ui, const Theme& th) {
  Rect r = ui.allocate_space({ui.available_rect_before_wrap().width(), 1});
  // The 1-point allocation makes the rule take layout height; its colour is slot 26 at a tenth of
  // its channels.
  ui.painter().line_segment(r.left_top(), r.right_top(), Stroke{1, slot(th, 26).scaled(0.1f)});
}

void paint_fold_row(Ui& ui, const Theme& th, const Rect& r, std::string_view label,
                    const std::optional<std::string>& count, bool expanded, float inset, Id tri_id) {
  const Painter& p = ui.painter();
  const float cy = r.center().y;
  const auto& ptr = ui.input().pointer;
  // Highlights only when the pointer is inside both the row and the clip rect, so a row partly
  // scrolled out does not light up under a pointer outside the view.
  if (ptr.pos && r.contains(*ptr.pos) && p.clip_rect().contains(*ptr.pos)) {
    p.rect_filled(r, CornerRadius::same(6), slot(th, 1));
    ui.set_cursor_icon(CursorIcon::PointingHand);
  }
  const FontId mono = FontId::monospace(11);
  text_left(ui, r.left() + inset, cy, label, mono, slot(th, 12));
  if (count) p.text({r.right() - 26, cy}, Align2::right_center(), *count, mono, slot(th, 7));
  float t = ui.ctx().animate_bool(tri_id, expanded, control_fast());
  // t runs 0 to 1 as the fold opens, so the angle runs 0 to a quarter turn: the triangle whose tip
  // is at (4, 0), pointing right, turns about c to point down.
  float a = t * float(M_PI) / 2;
  Pos2 c{r.right() - 19.5f, cy};
  auto turn = [&](float x, float y) {
    return Pos2{c.x + x * std::cos(a) - y * std::sin(a), c.y + x * std::sin(a) + y * std::cos(a)};
  };
  p.convex_polygon({turn(-3.5f, -5), turn(-3.5f, 5), turn(4, 0)}, slot(th, 6), Stroke{});
}

void row_ui(Ui& ui, bkl_ui::state::CmdQueue& cmds, const DeleteArmed& delete_armed, const bkl_ui::i18n::I18n& i18n,
            const Theme& th, const StickerLabels& labels, const BoardRow& row, std::string_view list_name,
            const LocalDateTime& now) {
  auto& ctx = ui.ctx();
  const std::string& id = row.id;
  // Space is allocated before the visibility test, so scrolled-out rows still keep the scroll
  // height right.
  auto [rect, row_resp] = ui.allocate_exact_size({ui.available_rect_before_wrap().width(), 34}, Sense::hover());
  // Rows scrolled out of view only take their place: a big board lays out thousands of them.
  if (!rect.intersects(ui.painter().clip_rect())) return;
  // The row registers first, so the controls registered after it take the clicks made on them.
  row_resp = ui.interact(rect, Id::make("brow", id), Sense::click_only());
  const Painter& p = ui.painter();
  const float x0 = rect.left(), x1 = rect.right(), cy = rect.center().y;
  const auto& ptr = ui.input().pointer;
  const bool row_hovered = ptr.pos && rect.contains(*ptr.pos) && p.clip_rect().contains(*ptr.pos);
  if (row_hovered) p.rect_filled(rect, CornerRadius{}, slot(th, 1));

  // Checkbox.
  Rect box = Rect::from_center_size({x0 + 22, cy}, {13, 13});
  // The hit area is 20 by 20 around the 13-point box, easier to click than what is drawn.
  Response cb = ui.interact(Rect::from_center_size({x0 + 22, cy}, {20, 20}), Id::make("bcb", id), Sense::click_only());
  Color32 outline = slot(th, 13);
  // A note that failed to parse gets a dimmed outline, no pointing cursor, no toggle and a red dot
  // at the row's left.
  if (row.parse_failed) {
    outline = outline.scaled(0.35f);
    if (cb.hovered) ui.set_cursor_icon(CursorIcon::Default);
  }
  if (row.done) {
    p.rect_filled(box, CornerRadius::same(4), slot(th, 14));
    bkl_ui::icons::check(p, Rect::from_center_size(box.center(), {9, 9}), slot(th, 8));
  } else {
    p.rect_stroke(box, CornerRadius::same(4), Stroke{1.5f, outline});
  }
  if (cb.clicked && !row.parse_failed) cmds.push(UiCmd::ToggleDone{id});
  if (row.parse_failed) p.circle_filled({x0 + 10, cy}, 3, slot(th, 22));

  // d runs 0 to 1 as the note is done; it drives the title's colour blend and the strike line's
  // strength.
  const float d = ctx.animate_bool(Id::make("bdone-t", id), row.done, control_fast());

  // Pin.
  Response pin = ui.interact(Rect::from_center_size({x1 - 20, cy}, {20, 20}), Id::make("bpin", id), Sense::click_only());
  if (pin.clicked) cmds.push(UiCmd::TogglePin{id});
  // Unpinned, the pin fades in with hover; pinned, pf stays 1 and it is drawn in the accent slot.
  const float pf = ctx.animate_bool(Id::make("bpin-hf", id), row.pinned || row_hovered, control_fast());
  if (pf > 0.001f) pin_glyph(p, {x1 - 20, cy}, row.pinned ? slot(th, 14) : slot(th, 6).scaled(pf));

  // Delete, armed by a first click and confirmed by a second within 3 s.
  const Instant inow = ctx.now();
  // Read under the shared map's lock; an expired entry reads as unarmed but stays until a click
  // re-arms it with the new time.
  bool armed = delete_armed->with([&](auto& m) {
    auto it = m.find(id);
    return it != m.end() && arm_holds(it->second, inow);
  });
  // Armed, the hit area widens to the 68-point pill drawn left of the pin; unarmed it is the
  // 16-point square around the trash glyph.
  Rect del_area = armed ? Rect::from_min_max({x1 - 100, cy - 10}, {x1 - 32, cy + 10})
                        : Rect::from_center_size({x1 - 38, cy}, {16, 16});
  Response del = ui.interact(del_area, Id::make("bdel", id), Sense::click_only());
  const float g = ctx.animate_bool(Id::make("bdel-hf", id), row_hovered && !armed, control_fast());
  if (g > 0.001f) trash_glyph(p, {x1 - 38, cy}, slot(th, 6).scaled(g));
  // First click stores the time; a click within the hold pushes DeleteNote and clears the entry.
  if (del.clicked) {
    if (armed) {
      cmds.push(UiCmd::DeleteNote{id});
      delete_armed->with([&](auto& m) { m.erase(id); });
    } else {
      delete_armed->with([&](auto& m) { m[id] = inow; });
    }
  }

  // Chips from the right.
  const float limit = armed ? x1 - 108 : x1 - 52;
  const FontId prop11 = FontId::proportional(11), mono11 = FontId::monospace(11);
  std::optional<std::string> rep, due;
  if (!row.parse_failed) {
    if (row.repeat) rep = repeat_text(i18n, *row.repeat);
    if (row.due) due = labels.due_chip_text(now, *row.due);
  }
  std::optional<Rect> due_chip, rep_chip;
  float right_bound = limit;
  if (due) {
    float w = text_w(ui, *due, mono11) + 16;
    // Due chip sits rightmost: text 40 wide gives a 56-point chip ending at limit.
    due_chip = Rect::from_min_max({limit - w, cy - 10}, {limit, cy + 10});
    right_bound = due_chip->left();
  }
  if (rep) {
    float end = due_chip ? due_chip->left() - 8 : limit - 8;
    // Repeat chip sits 8 points left of the due chip; the 31 covers the icon at +8 (11 wide) and
    // the text at +23.
    float w = text_w(ui, *rep, prop11) + 31;
    rep_chip = Rect::from_min_max({end - w, cy - 10}, {end, cy + 10});
    right_bound = rep_chip->left();
  }

  // Title, fading to the faint colour and struck through while done.
  const FontId prop13 = FontId::proportional(13);
  // A note with neither a title nor text is named as such, in the faint colour.
  const bool untitled = row.title.empty();
  Color32 tcol = untitled ? slot(th, 7) : blend(slot(th, 5), slot(th, 7), d);
  // Title room runs from x0 + 39 to the leftmost chip less an 8-point gap; with x0 = 0 and a chip
  // at 300 that is 253.
  float w = right_bound - (x0 + 39) - 8;
  std::string shown = shorten_title(untitled ? i18n.tr("untitled") : row.title, w,
                                    [&](std::string_view s) { return text_w(ui, s, prop13); });
  Rect tr = text_left(ui, x0 + 39, cy, shown, prop13, tcol);
  // The strike line spans only the drawn text and strengthens with d.
  if (d > 0.001f) p.line_segment({x0 + 39, cy}, {x0 + 39 + tr.width(), cy}, Stroke{1, slot(th, 7).scaled(d)});

  if (rep_chip) {
    p.rect_filled(*rep_chip, full_round(*rep_chip), slot(th, 1));
    bkl_ui::icons::repeat(p, Rect::from_min_size({rep_chip->left() + 8, cy - 5.5f}, {11, 11}), slot(th, 6));
    text_left(ui, rep_chip->left() + 23, cy, *rep, prop11, slot(th, 6));
  }
  if (due_chip) {
    p.rect_filled(*due_chip, full_round(*due_chip), slot(th, 17));
    p.text(due_chip->center(), Align2::center_center(), *due, mono11, slot(th, 14));
  }
  if (armed) {
    p.rect_filled(del_area, full_round(del_area), slot(th, 11));
    p.text(del_area.center(), Align2::center_center(), i18n.tr("delete-arm"), prop13, slot(th, 21));
  }

  // The tooltip adds the list name after a middle dot; bidi isolates are stripped for display.
  std::string hover = list_name.empty() ? row.title : row.title + " \u00b7 " + std::string(list_name);
  ui.on_hover_text(row_resp, bkl_ui::i18n::strip_bidi_isolate(hover));
  // Only pointer clicks float the note; a keyboard activation of the row does not.
  if (row_resp.clicked && !row_resp.clicked_by_keyboard) cmds.push(UiCmd::FloatNote{id});
}

void render_group_content(Ui& ui, bkl_ui::state::CmdQueue& cmds, const DeleteArmed& delete_armed,
                          const bkl_ui::i18n::I18n& i18n, const Theme& th, const StickerLabels& labels,
                          TodayGroup group, const std::vector<const BoardRow*>& recent,
                          const std::vector<const BoardRow*>& older, const LocalDateTime& now) {
  // The "This week" sub-label appears only above overdue groups' recent rows.
  if (group == TodayGroup::Overdue && !recent.empty()) {
    Rect r = ui.allocate_space({ui.available_rect_before_wrap().width(), 22});
    text_left(ui, r.left() + 26, r.center().y, i18n.tr("board-this-week"), FontId::monospace(11), slot(th, 12));
  }
  for (const BoardRow* row : recent) row_ui(ui, cmds, delete_armed, i18n, th, labels, *row, row->list_name, now);
  if (older.empty()) return;
  const std::string_view key = label_key(group);
  // Each group's fold has its own id from its label key; missing memory means folded.
  const Id unfold_id = Id::make("board-older", key);
  auto& mem = ui.ctx().memory();
  const bool unfolded = mem.get<bool>(unfold_id).value_or(false);
  std::string label = i18n.tr("board-older", bkl_ui::i18n::Args{{"n", std::to_string(older.size())}});
  auto [r, resp] = ui.allocate_exact_size({ui.available_rect_before_wrap().width(), 22}, Sense::hover());
  resp = ui.interact(r, unfold_id, Sense::click_only());
  // The toggle is stored, but this frame still paints and lays out with the value read before it,
  // so the change shows next frame.
  if (resp.clicked) mem.insert(unfold_id, !unfolded);
  paint_fold_row(ui, th, r, bkl_ui::i18n::strip_bidi_isolate(label), std::nullopt, unfolded, 26,
                 Id::make("bolder-tri", key));
  if (unfolded) {
    for (const BoardRow* row : older) row_ui(ui, cmds, delete_armed, i18n, th, labels, *row, row->list_name, now);
  }
}

}  // namespace bkl_ui::board_window

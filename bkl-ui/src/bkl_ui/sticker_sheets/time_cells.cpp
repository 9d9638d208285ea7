/*
 * Implements the time row. time_row loads the row's TimeFocus from toolkit memory, applies the
 * first Tab of the frame, runs the hour cell (maximum 23) and then the minute cell (maximum 59) in
 * a horizontal layout, and stores the focus back. Each cell draws itself, takes focus on click,
 * steps by chevrons, and, when it is the focused cell and no text field holds the keyboard,
 * consumes the frame's arrow presses and typed digits. A first typed digit is held as pending in
 * memory per cell until a second one completes the value. The shared keys_taken flag stops the
 * second cell from rereading the same input.
 */
#include "bkl_ui/sticker_sheets/time_cells.hpp"

#include <fmt/core.h>

#include <algorithm>

#include "bkl_gui_text_field/text_field.hpp"
#include "bkl_ui/look/icons.hpp"
#include "bkl_ui/sticker_sheets/sheet_widgets.hpp"

namespace bkl_ui::sticker_sheets {

using namespace bkl_gui;

// With a cell focused, Tab swaps 0 and 1. With none focused, Tab picks the minute cell and
// Shift+Tab picks the hour cell.
TimeFocus tab_focus(const TimeFocus& f, bool shift) {
  if (f.focused) return {true, uint8_t(f.cell == 0 ? 1 : 0)};
  return {true, uint8_t(shift ? 0 : 1)};
}

// The sum is done in 64 bits so that negative steps wrap rather than underflow. For example, 0
// stepped by −1 with maximum 59 gives (−1) % 60 = −1, then 59; 55 stepped by +10 gives 65 % 60 =
// 5.
uint32_t step_wrapped(uint32_t value, int step, uint32_t maximum) {
  int64_t span = int64_t(maximum) + 1;
  int64_t v = (int64_t(value) + step) % span;
  if (v < 0) v += span;
  return uint32_t(v);
}

// For example, with maximum 23, digit 3 gives value 3 with 3 pending; a following 7 gives 37,
// which is clamped to 23, clears pending and moves the focus.
DigitStep type_digit(std::optional<uint32_t> pending, uint32_t digit, uint32_t maximum) {
  if (!pending) return {std::min(digit, maximum), digit, false};
  return {std::min(*pending * 10 + digit, maximum), std::nullopt, true};
}

// Only the first character of each event is taken, so an event "12" yields just 1. Committed
// input-method text counts the same as plain text.
std::vector<uint32_t> typed_digits(const std::vector<InputEvent>& events) {
  std::vector<uint32_t> out;
  auto take = [&](const std::string& t) {
    if (!t.empty() && t[0] >= '0' && t[0] <= '9') out.push_back(uint32_t(t[0] - '0'));
  };
  for (const auto& ev : events) {
    if (const auto* t = std::get_if<TextEvent>(&ev)) take(t->text);
    if (const auto* ime = std::get_if<ImeEvent>(&ev); ime && ime->kind == ImeKind::Commit) take(ime->text);
  }
  return out;
}

void time_cell(Ui& ui, std::string_view /*note_id*/, Id salt, uint32_t maximum, uint32_t& value, bool& changed,
               TimeFocus& focus, uint8_t index, bool& keys_taken) {
  GuiContext& ctx = ui.ctx();
  const double secs = control_fast_secs();
  bool focused = focus.focused && focus.cell == index;

  auto [rect, resp] = ui.allocate_exact_size({44, 28}, Sense::click_only());
  // A click on an already focused cell leaves the focus as it is.
  if (resp.clicked && !focused) {
    focus = {true, index};
    focused = true;
  }
  // A focused cell takes the digits typed: an input method shows its candidates there, and the
  // sticker keeps the keyboard for it.
  if (focused) ctx.set_ime_rect(rect);
  const bool over = resp.contains_pointer;
  float h = ctx.animate_bool(salt.with("tf-hov"), over, secs);

  const Painter& p = ui.painter();
  p.rect_filled(rect, CornerRadius::same(8), slot(4));
  // Lerps each channel from base toward base + add by the hover fade. For example, at h = 0.5 the
  // alpha becomes 46 + 15.5, which rounds to 62.
  auto ch = [&](float base, float add) { return uint8_t(std::lround(base + add * h)); };
  Color32 edge = Color32::from_rgba_premultiplied(ch(8, 5), ch(7, 5), ch(6, 4), ch(46, 31));
  p.rect_stroke(rect, CornerRadius::same(8), Stroke{1, edge}, StrokeKind::Inside);
  // The ring is inset by 1 with radius 7 so it sits inside the radius-8 edge.
  if (focused) p.rect_stroke(rect.shrink(1), CornerRadius::same(7), Stroke{2, slot(14)}, StrokeKind::Inside);
  p.text(rect.center(), Align2::center_center(), fmt::format("{:02}", value), FontId::monospace(13), slot(5));

  // Sets changed only when the value really differs; typed digits below set changed without this
  // check.
  auto store = [&](uint32_t v) {
    if (v != value) {
      value = v;
      changed = true;
    }
  };

  // Chevrons: sensed always, drawn while the pointer is over the cell.
  for (int step : {+1, -1}) {
    // The up chevron sits in the top-right corner and the down chevron in the bottom-right, each
    // 14 by 11.
    Rect r = step > 0 ? Rect::from_min_max({rect.right() - 17, rect.top() + 2}, {rect.right() - 3, rect.top() + 13})
                      : Rect::from_min_max({rect.right() - 17, rect.bottom() - 13}, {rect.right() - 3, rect.bottom() - 2});
    // step + 1 turns +1 and −1 into the unsigned salts 2 and 0.
    Response c = ui.interact(r, salt.with("tf-btn").with(uint64_t(step + 1)), Sense::click_only());
    float f = ctx.animate_bool(salt.with("tf-btn-fade").with(uint64_t(step + 1)), over, secs);
    if (over && f > 0.001f) {
      Color32 col = slot(6).scaled_round(f);
      step > 0 ? icons::chev_up(p, r, col) : icons::chev_down(p, r, col);
    }
    // Chevrons work without focus and regardless of keys_taken.
    if (c.clicked) store(step_wrapped(value, step, maximum));
  }

  // Keys go to a focused text field first, and a frame's keys to one cell only: the second digit
  // hands the focus on, and the next cell must not read the same digits again.
  if (!focused || keys_taken || text_field::has_keyboard_focus(ctx, ui.viewport_id())) return;
  // Set before any key is read, so once the focused cell gets here the other cell stops even in a
  // frame with no keys.
  keys_taken = true;
  const FrameInput& in = ui.input();
  // One step for every press, with the Shift of that press: keys typed faster than frames arrive
  // in one frame.
  int step = 0;
  for (const auto& k : in.key_presses({Key::ArrowUp, Key::ArrowDown})) {
    // Shift multiplies the step by 10 only in the minute cell. For example, Shift+Up twice from 55
    // gives a step of 20, and 75 wraps to 15.
    step += (k.key == Key::ArrowUp ? 1 : -1) * (index == 1 && k.modifiers.shift ? 10 : 1);
  }
  if (step != 0) store(step_wrapped(value, step, maximum));

  std::vector<uint32_t> digits = typed_digits(in.events);
  if (digits.empty()) return;
  const Id pend_id = salt.with("tf-pend");
  // A cell with nothing stored starts with no pending digit.
  std::optional<uint32_t> pending = ctx.memory().get<std::optional<uint32_t>>(pend_id).value_or(std::nullopt);
  for (uint32_t d : digits) {
    DigitStep s = type_digit(pending, d, maximum);
    value = s.value;
    changed = true;
    pending = s.pending;
    // The loop stays on this cell after the focus moves. For example, digits 1, 2, 3 in one frame
    // go 1 (pending), then 12 (focus moves), then 3 with 3 pending here.
    if (s.move_focus) focus = {true, uint8_t(index == 0 ? 1 : 0)};
  }
  // Keeping pending in memory lets a digit from a later frame pair with one typed earlier.
  ctx.memory().insert(pend_id, pending);
}

bool time_row(Ui& ui, std::string_view note_id, uint32_t& hour, uint32_t& minute) {
  GuiContext& ctx = ui.ctx();
  const Id focus_id = Id::make("tf-focus", note_id);
  // With nothing stored, no cell is focused.
  TimeFocus focus = ctx.memory().get<TimeFocus>(focus_id).value_or(TimeFocus{});
  const FrameInput& in = ui.input();
  // Only the first Tab press of a frame moves the focus.
  for (const auto& ev : in.events) {
    if (const auto* k = std::get_if<KeyEvent>(&ev); k && k->pressed && k->key == Key::Tab) {
      focus = tab_focus(focus, k->modifiers.shift);
      break;
    }
  }
  bool changed = false;
  bool keys_taken = false;
  ui.horizontal([&](Ui& row) {
    row.spacing_mut().item_spacing.x = 2;
    time_cell(row, note_id, Id::make("tf-h", note_id), 23, hour, changed, focus, 0, keys_taken);
    auto [colon, _] = row.allocate_exact_size({10, 28}, Sense::hover());
    row.painter().text(colon.center(), Align2::center_center(), ":", FontId::monospace(13), slot(6));
    time_cell(row, note_id, Id::make("tf-m", note_id), 59, minute, changed, focus, 1, keys_taken);
  });
  // Saved after both cells ran, so a focus move caused by typing a second digit persists.
  ctx.memory().insert(focus_id, focus);
  return changed;
}

}  // namespace bkl_ui::sticker_sheets

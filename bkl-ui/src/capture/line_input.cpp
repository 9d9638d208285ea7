/*
 * A single-line input: apply_typing folds one frame's text, IME commit and Backspace events into
 * the string, and show interacts with the rectangle, applies typing while focused, paints the text
 * or its hint clipped to the rectangle, and draws the caret after the text.
 */
#include "line_input.hpp"

#include <cmath>

namespace bkl_ui::line_input {

using namespace bkl_gui;

namespace {

void pop_char(std::string& text) {
  if (text.empty()) return;
  size_t i = text.size() - 1;
  while (i > 0 && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) --i;
  text.erase(i);
}

}  // namespace

bool apply_typing(const FrameInput& input, std::string& text) {
  bool changed = false;
  for (const auto& ev : input.events) {
    if (const auto* t = std::get_if<TextEvent>(&ev)) {
      for (char c : t->text) {
        // Filtered per byte: control bytes are skipped and the rest of the event kept; bytes from
        // 0x80 pass, so multi-byte characters stay whole.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) continue;
        text.push_back(c);
        changed = true;
      }
    } else if (const auto* ime = std::get_if<ImeEvent>(&ev); ime && ime->kind == ImeKind::Commit) {
      for (char c : ime->text) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) continue;
        text.push_back(c);
        changed = true;
      }
    } else if (const auto* k = std::get_if<KeyEvent>(&ev); k && k->pressed && k->key == Key::Backspace) {
      if (!text.empty()) {
        pop_char(text);
        changed = true;
      }
    }
  }
  return changed;
}

LineOutcome show(Ui& ui, const LineInput& in, std::string& text) {
  LineOutcome out;
  out.response = ui.interact(in.rect, in.id, Sense{true, false, true});
  auto& mem = ui.ctx().memory();
  // Typing applies when either the response or the memory reports the focus.
  if (out.response.has_focus || mem.has_focus(ui.viewport_id(), in.id)) {
    out.changed = apply_typing(ui.input(), text);
  }
  // Read after typing, so the caret follows this frame's focus state.
  bool focused = mem.has_focus(ui.viewport_id(), in.id);
  if (out.response.hovered) ui.set_cursor_icon(CursorIcon::Text);

  const Painter p = ui.painter().with_clip_rect(in.rect);
  float cy = in.rect.center().y + in.text_dy;
  Rect shown{};
  if (text.empty()) {
    shown = Rect::from_min_size({in.rect.left(), cy}, {0, 0});
    if (!in.hint.empty()) p.text({in.rect.left(), cy}, Align2::left_center(), in.hint, in.font, in.hint_color);
  } else {
    shown = p.text({in.rect.left(), cy}, Align2::left_center(), text, in.font, in.text_color);
  }
  if (focused) {
    // Rounded to a whole pixel, plus 1; with empty text the caret sits at the left edge, not after
    // the hint.
    float x = std::round(text.empty() ? in.rect.left() : shown.right()) + 1;
    // The caret is 1.2 times the font size tall: 15.6 px at size 13.
    float half = in.font.size * 0.6f;
    p.line_segment({x, cy - half}, {x, cy + half}, Stroke{1.5f, in.text_color});
    ui.ctx().set_ime_rect(Rect::from_min_size({x, cy - half}, {1, 2 * half}));
  }
  return out;
}

}  // namespace bkl_ui::line_input

/*
 * Runs one text field per call. It loads the field's state by id, applies this frame's keys, typed
 * text and input-method events to the bound string through Editor, lays out the text with any
 * composition spliced in, and lets pointer_interaction update the selection. It then scrolls
 * single-line fields to the caret, paints, and stores the state back. Input is applied only if the
 * field held the focus when the frame began, so a field focused by this frame's press gets its
 * first keys in the next frame.
 */
#include "bkl_gui_text_field/text_field.hpp"

#include <algorithm>

#include "bkl_core/utf8.hpp"

namespace bkl_gui::text_field {
namespace {

// Walks char_index scalars from the start and stops at the string's end, so an index past the end
// gives s.size(). In "aéb", index 2 gives byte 3.
size_t byte_at(const std::string& s, size_t char_index) {
  size_t i = 0;
  for (size_t n = 0; n < char_index && i < s.size(); ++n) bkl_core::utf8::next(s, i);
  return i;
}

size_t char_len(std::string_view s) { return bkl_core::utf8::count_chars(s); }

// Text as typed or pasted into the field: line breaks become spaces in a single-line field, and
// other control characters are dropped.
std::string clean_input(std::string_view in, bool multiline) {
  std::string out;
  for (size_t i = 0; i < in.size();) {
    char32_t c = bkl_core::utf8::next(in, i);
    // The CR is skipped and the LF after it makes the one break, so "a\r\nb" becomes "a b" in a
    // single-line field. Tab is dropped by the control-character rule below.
    if (c == U'\r' && i < in.size() && in[i] == '\n') continue;  // CR LF counts once
    if (c == U'\n' || c == U'\r') {
      bkl_core::utf8::append(out, multiline ? U'\n' : U' ');
      continue;
    }
    if (c < 0x20 || c == 0x7F) continue;
    bkl_core::utf8::append(out, c);
  }
  return out;
}

// One field's editing of its bound text within a frame.
struct Editor {
  std::string& text;
  CursorState& cur;
  bool multiline;
  // Set by any edit to the bound string; it becomes the response's changed flag.
  bool changed{false};

  size_t n() const { return char_len(text); }
  // With no stored selection the caret sits at the end. Stored indices are clamped because the
  // bound string may now be shorter.
  CCursorRange sel() const {
    size_t len = n();
    CCursorRange r = cur.selection.value_or(CCursorRange::one({len}));
    r.primary.index = std::min(r.primary.index, len);
    r.secondary.index = std::min(r.secondary.index, len);
    return r;
  }
  void place(size_t at) { cur.set_selection(CCursorRange::one({at})); }

  void replace_selection(std::string_view with) {
    CCursorRange r = sel();
    size_t a = byte_at(text, r.lo());
    size_t b = byte_at(text, r.hi());
    // Nothing to remove and nothing to insert leaves changed unset. After an edit the caret sits
    // after the inserted text, at lo plus its length in scalars.
    if (a == b && with.empty()) return;
    text.replace(a, b - a, with);
    changed = true;
    place(r.lo() + char_len(with));
  }
  void delete_range(size_t lo, size_t hi) {
    // Empty ranges change nothing; for example, Backspace at index 0 gives 0..0.
    if (lo >= hi) return;
    size_t a = byte_at(text, lo);
    size_t b = byte_at(text, hi);
    text.erase(a, b - a);
    changed = true;
    place(lo);
  }
  std::string selected() const {
    CCursorRange r = sel();
    size_t a = byte_at(text, r.lo());
    return text.substr(a, byte_at(text, r.hi()) - a);
  }
  // Moves the primary cursor; Shift keeps the other end, otherwise the selection collapses.
  void move_to(size_t to, bool extend) {
    CCursorRange r = sel();
    if (extend) {
      cur.set_selection(CCursorRange{{to}, r.secondary});
    } else {
      place(to);
    }
  }
  // The same column on the line above (dir -1) or below (dir +1).
  size_t vertical(const std::u32string& chars, size_t from, int dir) const {
    // Works on logical lines split at '\n', not on wrapped rows. In "abcdef\nxy\nhello", moving up
    // from 14 (column 4 of the last line) gives min(7+4, 9) = 9, the end of "xy". Moving up from
    // the first line gives 0, and moving down from the last line gives the text's end.
    size_t ls = line_start(chars, from);
    size_t col = from - ls;
    if (dir < 0) {
      if (ls == 0) return 0;
      size_t prev_start = line_start(chars, ls - 1);
      return std::min(prev_start + col, ls - 1);
    }
    size_t le = line_end(chars, from);
    if (le >= chars.size()) return chars.size();
    size_t next_end = line_end(chars, le + 1);
    return std::min(le + 1 + col, next_end);
  }

  // Returns true when the key asks the field to give up the focus.
  bool key(const KeyEvent& k, GuiContext& ctx) {
    const bool word = k.modifiers.command() || k.modifiers.alt;
    const bool shift = k.modifiers.shift;
    std::u32string chars = to_chars(text);
    CCursorRange r = sel();
    size_t p = r.primary.index;
    switch (k.key) {
      case Key::ArrowLeft:
        // Without Shift, a non-empty selection only collapses to its near end.
        if (!r.is_empty() && !shift) return place(r.lo()), false;
        move_to(word ? prev_word_boundary(chars, p) : (p > 0 ? p - 1 : 0), shift);
        return false;
      case Key::ArrowRight:
        if (!r.is_empty() && !shift) return place(r.hi()), false;
        move_to(word ? next_word_boundary(chars, p) : std::min(p + 1, chars.size()), shift);
        return false;
      case Key::ArrowUp:
        // A single-line field has no other line, so Up and Down jump to the start and the end.
        move_to(multiline ? vertical(chars, p, -1) : 0, shift);
        return false;
      case Key::ArrowDown:
        move_to(multiline ? vertical(chars, p, +1) : chars.size(), shift);
        return false;
      case Key::Home:
        move_to(k.modifiers.command() ? 0 : line_start(chars, p), shift);
        return false;
      case Key::End:
        move_to(k.modifiers.command() ? chars.size() : line_end(chars, p), shift);
        return false;
      case Key::Backspace:
        if (!r.is_empty()) return replace_selection(""), false;
        delete_range(word ? prev_word_boundary(chars, p) : (p > 0 ? p - 1 : 0), p);
        return false;
      case Key::Delete:
        if (!r.is_empty()) return replace_selection(""), false;
        delete_range(p, word ? next_word_boundary(chars, p) : std::min(p + 1, chars.size()));
        return false;
      case Key::Enter:
        // Command-Enter, and Enter in a single-line field, ask to leave the field, as Escape does.
        if (multiline && !k.modifiers.command()) return replace_selection("\n"), false;
        return true;
      case Key::Escape: return true;
      default: break;
    }
    // Shortcuts need Command without Alt; other combinations are ignored here.
    if (!k.modifiers.command() || k.modifiers.alt) return false;
    switch (k.key) {
      case Key::A: cur.set_selection(CCursorRange::two({0}, {chars.size()})); break;
      case Key::C:
        if (!r.is_empty()) ctx.copy_text(selected());
        break;
      case Key::X:
        if (!r.is_empty()) {
          ctx.copy_text(selected());
          replace_selection("");
        }
        break;
      case Key::V: {
        // Clipboard text is cleaned like typed text, so a paste into a single-line field has its
        // line breaks turned into spaces.
        std::string pasted = clean_input(ctx.clipboard_text(), multiline);
        if (!pasted.empty()) replace_selection(pasted);
        break;
      }
      default: break;
    }
    return false;
  }
};

// True for a row that holds nothing, or only a line break.
bool row_empty(const Row& row) {
  return std::none_of(row.glyphs.begin(), row.glyphs.end(), [](const Glyph& g) { return g.ch != U'\n'; });
}

// Selection highlight: one rectangle per row between the two ends.
void paint_selection(const Painter& painter, const Galley& g, const CCursorRange& r, Pos2 at, Color32 fill) {
  if (r.is_empty() || g.rows.empty()) return;
  RowCol a = row_col(g, {r.lo()});
  RowCol b = row_col(g, {r.hi()});
  for (size_t i = a.row; i <= b.row && i < g.rows.size(); ++i) {
    const Row& row = g.rows[i];
    // A column past the last glyph maps to the row's right edge.
    auto x_of = [&](size_t col) {
      return col < row.glyphs.size() ? row.glyphs[col].x : row.rect.width();
    };
    float x0 = i == a.row ? x_of(a.column) : 0;
    // Rows between the two ends fill their whole width. A row that is empty or ends in a line
    // break gets 4 more points so that the selected break shows.
    float x1 = i == b.row ? x_of(b.column) : row.rect.width() + (row_empty(row) || row.ends_with_newline ? 4 : 0);
    if (x1 <= x0) continue;
    painter.rect_filled(Rect::from_min_max(at + Vec2{x0, row.rect.top()}, at + Vec2{x1, row.rect.bottom()}), {}, fill);
  }
}

}  // namespace

std::optional<TextFieldState> load_state(GuiContext& ctx, Id id) { return ctx.memory().get<TextFieldState>(id); }

void store_state(GuiContext& ctx, Id id, const TextFieldState& state) { ctx.memory().insert(id, state); }

bool has_keyboard_focus(GuiContext& ctx, ViewportId vp) {
  auto f = ctx.memory().focused(vp);
  // True only when the focused id stores a TextFieldState, so focus on any other widget does not
  // count.
  return f && ctx.memory().contains(*f) && ctx.memory().get<TextFieldState>(*f).has_value();
}

TextEditOutput show_returning_text(Ui& ui, std::string& text, const TextFieldOptions& o) {
  GuiContext& ctx = ui.ctx();
  const ViewportId vp = ui.viewport_id();
  const Id id = o.id ? *o.id : ui.next_auto_id();
  const FontId font = o.font ? *o.font : ui.style().font(TextStyle::Body);
  const Visuals& vis = ui.style().visuals;
  const float row_h = ctx.fonts().metrics(font).row_height;

  // A field seen for the first time starts with no selection, no composition and no scroll.
  TextFieldState st = load_state(ctx, id).value_or(TextFieldState{});
  TextEditOutput out;
  const bool focused_before = ctx.memory().has_focus(vp, id);

  // Keyboard, text and composition, in arrival order, while the field has the focus.
  Editor ed{text, st.cursor, o.multiline};
  if (focused_before) {
    for (const InputEvent& ev : ui.input().events) {
      if (const auto* t = std::get_if<TextEvent>(&ev)) {
        // Text events during a composition are ignored; the text arrives with the Commit.
        if (st.composition) continue;
        std::string in = clean_input(t->text, o.multiline);
        if (!in.empty()) ed.replace_selection(in);
      } else if (const auto* k = std::get_if<KeyEvent>(&ev)) {
        // While composing, keys belong to the input method.
        if (!k->pressed || st.composition) continue;
        if (ed.key(*k, ctx)) {
          ctx.memory().surrender_focus(vp, id);
          out.lost_focus = true;
          // Events after a key that gave up the focus are not applied to this field.
          break;
        }
      } else if (const auto* ime = std::get_if<ImeEvent>(&ev)) {
        switch (ime->kind) {
          case ImeKind::Enabled: break;
          case ImeKind::Preedit:
            if (ime->text.empty()) {
              st.composition.reset();
            } else {
              Composition c{ime->text, std::nullopt};
              // A negative cursor gives no selection. Otherwise the selection runs from the cursor
              // over max(0, selection) characters: cursor 2 and selection 3 give [2, 5).
              if (ime->cursor >= 0) {
                size_t t0 = size_t(ime->cursor);
                c.selection = ImeSelection{t0, t0 + size_t(std::max(0, ime->selection))};
              }
              st.composition = std::move(c);
            }
            break;
          case ImeKind::Commit: {
            st.composition.reset();
            std::string in = clean_input(ime->text, o.multiline);
            if (!in.empty()) ed.replace_selection(in);
            break;
          }
          case ImeKind::Disabled: st.composition.reset(); break;
        }
      }
    }
  }
  // A composition left behind by a lost focus is dropped, never committed.
  if (!ctx.memory().has_focus(vp, id)) st.composition.reset();

  // Geometry: the text sits inside the margins; a width of INF fills the row.
  Rect avail = ui.available_rect_before_wrap();
  float width = std::max(0.0f, o.desired_width < INF ? o.desired_width : avail.width());
  // If both the desired and the available widths are infinite, the field falls back to 400 points.
  if (!(width < INF)) width = 400;
  const float text_w = std::max(0.0f, width - o.margin.left - o.margin.right);

  // What is drawn: the text with the composition in place of the selection.
  CCursorRange sel = ed.sel();
  std::string shown = text;
  // Example: text "abcd" with selection [1,3) and composition "xyz" is shown as "axyzd", and
  // composition_range is (1, 4).
  if (st.composition) {
    size_t a = byte_at(text, sel.lo());
    shown.replace(a, byte_at(text, sel.hi()) - a, st.composition->text);
    out.composition_range = std::pair{sel.lo(), sel.lo() + char_len(st.composition->text)};
  }
  Color32 color = o.text_color ? *o.text_color : vis.text_color();
  LayoutJob job{shown, font, color};
  if (o.multiline) job.wrap_width = std::max(1.0f, text_w);
  auto galley = std::make_shared<const Galley>(layout(ctx.fonts(), std::move(job)));

  // Multi-line fields grow with their wrapped rows, and never go below desired_rows.
  size_t rows = o.multiline ? std::max(o.desired_rows, galley->rows.size()) : 1;
  Vec2 size{width, float(rows) * row_h + o.margin.top + o.margin.bottom};
  Rect rect = ui.allocate_space(size);
  Response resp = ui.interact(rect, id, Sense::click_and_drag());
  const Rect text_rect = o.margin.shrink_rect(rect);

  // Pointer: caret placement, word and line selection. The input method owns the field while
  // it composes.
  Pos2 text_pos{text_rect.min.x - st.scroll_x, text_rect.min.y};
  std::u32string chars = to_chars(text);
  // A field that gained the focus this frame without a selection gets its caret at the end.
  if (resp.has_focus && !focused_before && !st.cursor.selection) st.cursor.set_selection(CCursorRange::one({chars.size()}));
  if (!st.composition) {
    const PointerState& pointer = ui.input().pointer;
    std::optional<Pos2> at = resp.interact_pointer_pos ? resp.interact_pointer_pos : pointer.pos;
    if (at) {
      // char_at takes galley coordinates, so text_pos, which already includes the scroll, is
      // subtracted.
      CCursor p{galley->char_at(*at - text_pos)};
      PointerFacts facts = pointer_facts(ui.input(), resp);
      bool dragged = resp.is_pointer_button_down_on || resp.dragged;
      pointer_interaction(st.cursor, resp, facts, p, chars, dragged);
    }
  }
  sel = ed.sel();
  // sel() falls back to the caret at the end, so from here on a focused field always has a stored
  // selection.
  if (resp.has_focus && !st.cursor.selection) st.cursor.set_selection(sel);

  // Single-line fields scroll sideways to keep the caret in view while they have the focus.
  size_t caret_at = out.composition_range ? out.composition_range->first : sel.primary.index;
  if (!o.multiline && !resp.has_focus) {
    // A field without the focus shows the start of its text.
    st.scroll_x = 0;
    text_pos.x = text_rect.min.x;
  } else if (!o.multiline) {
    float caret_x = cursor_rect(*galley, {caret_at}, row_h).center().x;
    float max_scroll = std::max(0.0f, galley->size.x - text_w);
    // Keeps the caret within 0..text_w after scrolling, then clamps to the overflow. Example:
    // text_w 100, galley 300 wide, caret at 250 and scroll 0 gives scroll 150, within the maximum
    // of 200.
    if (caret_x - st.scroll_x > text_w) st.scroll_x = caret_x - text_w;
    if (caret_x - st.scroll_x < 0) st.scroll_x = caret_x;
    st.scroll_x = std::clamp(st.scroll_x, 0.0f, std::max(max_scroll, 0.0f));
    text_pos.x = text_rect.min.x - st.scroll_x;
  }

  // Paint: frame, selection, text or hint, then the caret or the composition marks. A field
  // whose window has not the keyboard keeps its focus and selection for the keyboard's return but
  // shows neither: the caret is only where typing goes. (A window the system tells nothing of,
  // as in a headless run, counts as having it.)
  const std::optional<bool> window_has_keyboard = ctx.viewport_info(vp).focused;
  const bool shows_caret = resp.has_focus && window_has_keyboard.value_or(true);
  const Painter& base = ui.painter();
  if (o.frame) {
    const WidgetVisuals& wv = resp.has_focus ? vis.widgets.active
                              : resp.hovered ? vis.widgets.hovered
                                             : vis.widgets.inactive;
    Stroke outline = resp.has_focus ? vis.selection.stroke : wv.bg_stroke;
    base.rect(rect, wv.corner_radius, vis.text_edit_bg_color, outline);
  }
  Painter text_painter = base.with_clip_rect(text_rect);
  if (shows_caret && !st.composition && st.cursor.selection) {
    // The selection is hidden while composing because the composition takes its place in the drawn
    // text.
    paint_selection(text_painter, *galley, sel, text_pos, vis.selection.bg_fill);
  }
  if (shown.empty() && !o.hint.empty()) {
    LayoutJob hint{o.hint, font, vis.weak_text()};
    text_painter.galley(text_pos, text_painter.layout(std::move(hint)));
  } else {
    text_painter.galley(text_pos, galley);
  }
  const float comp = float(empty_row_caret_ink_comp()) + 1;
  // Grows by the empty-row caret lift plus one point so that a raised caret near the edge is not
  // cut off. It never goes beyond the parent's clip.
  out.text_clip = text_rect.expand(comp).intersect(base.clip_rect());
  Painter caret_painter = base;
  caret_painter.clip = out.text_clip;
  if (shows_caret) {
    std::optional<double> again;
    Rect caret;
    if (st.composition && out.composition_range) {
      auto [s, e] = *out.composition_range;
      // This call may cut the input-method selection to the composition and store it back, so it
      // has to run before ime_at reads it.
      again = paint_ime_preedit_text_visuals(caret_painter, *galley, s, e, st.composition->selection, text_pos, row_h,
                                             ctx.time(), vis);
      // The caret goes at the end of the input method's selection, or at the end of the
      // composition when there is none.
      size_t ime_at = s + (st.composition->selection ? st.composition->selection->second : e - s);
      caret = cursor_rect(*galley, {ime_at}, row_h).translate(text_pos.to_vec2());
    } else {
      caret = cursor_rect(*galley, sel.primary, row_h).translate(text_pos.to_vec2());
      again = paint_text_cursor(caret_painter, caret, ctx.time(), vis.text_cursor);
    }
    // Repaints when the blink phase ends so that the caret toggles without other input.
    if (again) ctx.request_repaint_after(from_secs(*again));
    // The input method's candidate window follows the caret.
    ctx.set_ime_rect(caret);
  } else if (vis.text_cursor.preview && resp.hovered && resp.hover_pos) {
    CCursor p{galley->char_at(*resp.hover_pos - text_pos)};
    Rect caret = cursor_rect(*galley, p, row_h).translate(text_pos.to_vec2());
    // A non-blinking preview caret under the pointer; no repaint delay is used because blinking is
    // off.
    paint_text_cursor(caret_painter, caret, ctx.time(), TextCursorStyle{vis.text_cursor.stroke, false});
  }
  if (resp.hovered || resp.is_active()) ui.set_cursor_icon(CursorIcon::Text);

  resp.changed = ed.changed;
  out.response = resp;
  out.galley = galley;
  out.text_pos = text_pos;
  out.cursor_range = st.cursor.selection;
  // The response reports the focus only if memory still holds it, so focus given up by a key this
  // frame does not show.
  if (out.response.has_focus && !ctx.memory().has_focus(vp, id)) out.response.has_focus = false;
  // State is stored every frame, including any composition dropped above.
  store_state(ctx, id, st);
  return out;
}

Response text_edit_singleline(Ui& ui, std::string& text, const TextFieldOptions& options) {
  // Returns just the response of show_returning_text, with the options as given.
  return show_returning_text(ui, text, options).response;
}

}  // namespace bkl_gui::text_field

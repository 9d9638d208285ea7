/*
 * Implements the selection rules declared alongside: characters fall into space, word and other
 * classes, word navigation and word selection grow runs of one class, and line selection stops at
 * line breaks. pointer_interaction runs each frame. A double or triple press stores the picked
 * word or line as the granular anchor, and later Shift-presses and drags extend from it by the
 * same unit. set_selection clears the anchor whenever the span changes, so code that keeps the
 * anchor either stores it again after the call or assigns selection directly.
 */
#include "bkl_gui_text_field/selection.hpp"

#include <algorithm>

#include "bkl_core/utf8.hpp"

namespace bkl_gui::text_field {
namespace {

enum class CharClass { Space, Word, Other };

// Classes are only compared for equality, so a word is any maximal run of one class; no-break
// space and ideographic space count as spaces.
CharClass char_class(char32_t c) {
  if (c == U' ' || c == U'\t' || c == U'\n' || c == U'\r' || c == 0x00A0 || c == 0x3000) return CharClass::Space;
  if ((c >= U'0' && c <= U'9') || (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || c == U'_') {
    return CharClass::Word;
  }
  if (c < 0x80) return CharClass::Other;
  // General and CJK punctuation and the fullwidth ASCII punctuation stop words; other scripts'
  // letters (and emoji) belong to them.
  if ((c >= 0x2000 && c <= 0x206F) || (c >= 0x3001 && c <= 0x303F) || (c >= 0xFF01 && c <= 0xFF0F) ||
      (c >= 0xFF1A && c <= 0xFF20) || (c >= 0xFF3B && c <= 0xFF40) || (c >= 0xFF5B && c <= 0xFF65)) {
    return CharClass::Other;
  }
  return CharClass::Word;
}

// Grows a run of one class around c, bounded by c's line. Example: "ab cd" with c at 2 picks the
// 'b' before the space, giving secondary 0 and primary 2. An empty line or empty text gives the
// empty range at c.
CCursorRange word_at(const std::u32string& text, CCursor c) {
  size_t p = std::min(c.index, text.size());
  if (text.empty()) return CCursorRange::one({p});
  size_t ls = line_start(text, p);
  size_t le = line_end(text, p);
  if (ls == le) return CCursorRange::one({p});
  // The character the word is grown from: the one after p, unless only the one before p is part
  // of a word (a press just after a word's last letter picks that word).
  size_t at;
  if (p < le && char_class(text[p]) == CharClass::Word) {
    at = p;
  } else if (p > ls && char_class(text[p - 1]) == CharClass::Word) {
    at = p - 1;
  } else {
    // Neither neighbour is a word, so the run after p is used, or the run before p at the line's
    // end; a press among spaces selects the whole run of spaces.
    at = p < le ? p : p - 1;
  }
  CharClass cls = char_class(text[at]);
  size_t a = at;
  size_t b = at + 1;
  while (a > ls && char_class(text[a - 1]) == cls) --a;
  while (b < le && char_class(text[b]) == cls) ++b;
  return CCursorRange::two({a}, {b});
}

}  // namespace

// Comparing by span ignores which end is primary, so reversing a selection keeps the anchor, while
// going from none to some, or back, clears it.
void CursorState::set_selection(std::optional<CCursorRange> r) {
  bool differs = r.has_value() != selection.has_value() || (r && selection && !r->same_span(*selection));
  if (differs) granular_anchor.reset();
  selection = r;
}

std::u32string to_chars(std::string_view utf8) {
  std::u32string out;
  out.reserve(utf8.size());
  // Each call to next must move i past one sequence, or this loop would not end; reserving
  // utf8.size() is enough because every scalar takes at least one byte.
  for (size_t i = 0; i < utf8.size();) out.push_back(bkl_core::utf8::next(utf8, i));
  return out;
}

// The index just after the previous '\n', or 0. For "ab\ncd" with i at 4 this gives 3, and
// line_end gives 5.
size_t line_start(const std::u32string& text, size_t i) {
  i = std::min(i, text.size());
  while (i > 0 && text[i - 1] != U'\n') --i;
  return i;
}

size_t line_end(const std::u32string& text, size_t i) {
  i = std::min(i, text.size());
  while (i < text.size() && text[i] != U'\n') ++i;
  return i;
}

// Skips spaces, line breaks included, then one run of a single class: "foo  bar" from 3 lands at
// 8. prev_word_boundary mirrors this to the left.
size_t next_word_boundary(const std::u32string& text, size_t i) {
  i = std::min(i, text.size());
  while (i < text.size() && char_class(text[i]) == CharClass::Space) ++i;
  if (i == text.size()) return i;
  CharClass cls = char_class(text[i]);
  while (i < text.size() && char_class(text[i]) == cls) ++i;
  return i;
}

size_t prev_word_boundary(const std::u32string& text, size_t i) {
  i = std::min(i, text.size());
  while (i > 0 && char_class(text[i - 1]) == CharClass::Space) --i;
  if (i == 0) return 0;
  CharClass cls = char_class(text[i - 1]);
  while (i > 0 && char_class(text[i - 1]) == cls) --i;
  return i;
}

CCursorRange select_unit_at(SelectUnit unit, const std::u32string& text, CCursor c) {
  switch (unit) {
    case SelectUnit::Character: return CCursorRange::one(c);
    case SelectUnit::Word: return word_at(text, c);
    case SelectUnit::Line: {
      size_t p = std::min(c.index, text.size());
      return CCursorRange::two({line_start(text, p)}, {line_end(text, p)});
    }
  }
  return CCursorRange::one(c);
}

CCursorRange extend_granular_select(SelectUnit unit, const CCursorRange& anchor, const std::u32string& text,
                                    CCursor c) {
  CCursorRange u = select_unit_at(unit, text, c);
  // When c is before the anchor, the range is fixed at the anchor's far end and reaches back to
  // the start of c's unit. Example: anchor [4,7) and word [0,3) under c give secondary 7 and
  // primary 0.
  if (c.index < anchor.lo()) return CCursorRange::two({anchor.hi()}, {u.lo()});
  if (anchor.is_empty() || c.index > anchor.hi()) return CCursorRange::two({anchor.lo()}, {u.hi()});
  return anchor;
}

CCursorRange anchor_range_within(const CursorState& state, const CCursorRange& selection, const std::u32string& text) {
  if (const auto& a = state.granular_anchor) {
    // An anchor left from text that has since shrunk, or lying outside the current selection, is
    // ignored.
    if (!a->is_empty() && a->lo() >= selection.lo() && a->hi() <= selection.hi() && a->hi() <= text.size()) {
      return *a;
    }
  }
  return CCursorRange::one(selection.secondary);
}

PointerFacts pointer_facts(const FrameInput& input, const Response& response) {
  PointerFacts f;
  const PointerState& p = input.pointer;
  // A press counts only if it began inside the field's rect and the pointer is still over the
  // field. press_count is raised to 1 so that a count of 0 selects by character.
  f.pressed_over_field = p.primary_pressed && p.press_origin && response.rect.contains(*p.press_origin) &&
                         response.contains_pointer;
  f.press_count = std::max(1, p.press_count);
  f.shift = input.modifiers.shift;
  return f;
}

bool pointer_interaction(CursorState& state, const Response& response, const PointerFacts& facts, CCursor p,
                         const std::u32string& text, bool dragged) {
  const size_t n_chars = text.size();
  p.index = std::min(p.index, n_chars);
  auto clamp = [&](CCursor c) { return CCursor{std::min(c.index, n_chars), c.prefer_next_row}; };

  // Releases are handled before presses, so the word or line chosen by a double or triple click
  // replaces whatever that frame's press set.
  if (response.clicked && facts.primary && !facts.shift) {
    if (response.double_clicked) {
      CCursorRange w = select_unit_at(SelectUnit::Word, text, {p.index});
      state.set_selection(CCursorRange::two({w.lo()}, {w.hi()}));
      return true;
    }
    if (response.triple_clicked) {
      state.set_selection(select_unit_at(SelectUnit::Line, text, p));
      return true;
    }
  }

  if (facts.pressed_over_field) {
    int n = facts.press_count;
    SelectUnit unit = n <= 1 ? SelectUnit::Character : n == 2 ? SelectUnit::Word : SelectUnit::Line;
    if (facts.shift && state.selection) {
      CCursorRange sel{clamp(state.selection->primary), clamp(state.selection->secondary)};
      CCursorRange anchor = anchor_range_within(state, sel, text);
      // A plain Shift-click with no word or line anchor moves the primary end and keeps the
      // secondary end.
      if (n <= 1 && anchor.is_empty()) {
        state.set_selection(CCursorRange{p, sel.secondary});
        state.granular_anchor.reset();
      } else {
        CCursorRange next = extend_granular_select(unit, anchor, text, p);
        state.set_selection(next);
        // Stored after set_selection, which clears the anchor whenever the span changed.
        state.granular_anchor = anchor;
        state.unit = unit;
      }
    } else if (n <= 1) {
      state.set_selection(CCursorRange::one(p));
      state.granular_anchor.reset();
    } else {
      CCursorRange u = select_unit_at(unit, text, p);
      state.set_selection(u);
      state.granular_anchor = u;
      state.unit = unit;
    }
    return true;
  }

  if (dragged) {
    if (const auto anchor = state.granular_anchor) {
      CCursorRange u = select_unit_at(state.unit, text, p);
      if (p.index < anchor->lo()) {
        // Assigned directly rather than through set_selection so the anchor lasts through every
        // frame of the drag; the cases match extend_granular_select, using the stored unit.
        state.selection = CCursorRange::two({anchor->hi()}, {u.lo()});
      } else if (anchor->is_empty() || p.index > anchor->hi()) {
        state.selection = CCursorRange::two({anchor->lo()}, {u.hi()});
      } else {
        state.selection = *anchor;
      }
      return true;
    }
    // Dragging by character moves the primary end to p and keeps the secondary end; with no
    // selection yet it starts as the empty range at p.
    CCursorRange sel = state.selection.value_or(CCursorRange::one(p));
    state.set_selection(CCursorRange{p, clamp(sel.secondary)});
    return true;
  }
  return false;
}

}  // namespace bkl_gui::text_field

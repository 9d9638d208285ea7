#pragma once
// Selections in a text field and how the pointer makes them: a press places the caret, a double
// press selects a word and a triple press a line; dragging or Shift-pressing afterwards extends
// the selection by whole words or lines from the one first picked (the granular anchor).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "bkl_gui/interaction.hpp"
#include "bkl_gui/input.hpp"
#include "bkl_gui_text_field/caret.hpp"

namespace bkl_gui::text_field {

// primary moves, secondary stays; empty when both are at one index.
struct CCursorRange {
  CCursor primary{};
  CCursor secondary{};

  static CCursorRange one(CCursor c) { return {c, c}; }
  static CCursorRange two(CCursor secondary, CCursor primary) { return {primary, secondary}; }
  bool is_empty() const { return primary.index == secondary.index; }
  size_t lo() const { return std::min(primary.index, secondary.index); }
  size_t hi() const { return std::max(primary.index, secondary.index); }
  // Ranges compare as their (lower, higher) index pairs.
  bool same_span(const CCursorRange& o) const { return lo() == o.lo() && hi() == o.hi(); }
  bool operator==(const CCursorRange&) const = default;
};

enum class SelectUnit : uint8_t { Character = 0, Word = 1, Line = 2 };

// A field's selection with the granular anchor that drags and Shift-presses extend from.
struct CursorState {
  std::optional<CCursorRange> selection{};
  std::optional<CCursorRange> granular_anchor{};
  SelectUnit unit{SelectUnit::Character};

  // A different selection (by span, or having one versus none) clears the granular anchor.
  void set_selection(std::optional<CCursorRange> r);
};

// The text as scalar values, which every index here counts.
std::u32string to_chars(std::string_view utf8);

// Word boundaries of the field's word navigation: runs of letters and digits, of spaces, or of
// other characters.
size_t prev_word_boundary(const std::u32string& text, size_t i);
size_t next_word_boundary(const std::u32string& text, size_t i);
size_t line_start(const std::u32string& text, size_t i);
size_t line_end(const std::u32string& text, size_t i);

// The word, or line, around c; the empty range at c for the character unit and for empty text.
CCursorRange select_unit_at(SelectUnit unit, const std::u32string& text, CCursor c);
// From the anchor to the unit under c: the unit's start to the anchor's end when c lies before
// the anchor, the unit's end to the anchor's start when after it (or the anchor is empty), and
// the anchor itself when c lies inside it.
CCursorRange extend_granular_select(SelectUnit unit, const CCursorRange& anchor, const std::u32string& text,
                                    CCursor c);
// The stored anchor when it is non-empty, inside the selection and inside the text; otherwise
// the empty range at the selection's secondary cursor.
CCursorRange anchor_range_within(const CursorState& state, const CCursorRange& selection, const std::u32string& text);

// What the pointer did to the field this frame, as pointer_interaction reads it.
struct PointerFacts {
  bool pressed_over_field{false};  // a button went down over the field in this frame
  int press_count{1};              // presses in the current multi-click streak
  bool shift{false};
  bool primary{true};              // the press was the primary button
};
PointerFacts pointer_facts(const FrameInput& input, const Response& response);

// Updates the selection for the pointer; p is the cursor under the pointer. Returns whether it
// acted.
bool pointer_interaction(CursorState& state, const Response& response, const PointerFacts& facts, CCursor p,
                         const std::u32string& text, bool dragged);

}  // namespace bkl_gui::text_field

#include <gtest/gtest.h>

#include "bkl_gui_text_field/selection.hpp"

namespace bkl_gui::text_field {
namespace {

using R = std::pair<size_t, size_t>;  // (secondary, primary)

R span(const CCursorRange& r) { return {r.secondary.index, r.primary.index}; }

TEST(SelectUnit, WordAndLineAroundACursor) {
  struct Case {
    const char* text;
    SelectUnit unit;
    size_t at;
    R want;
  } cases[] = {
      {"hello world", SelectUnit::Word, 2, {0, 5}},
      {"hello world", SelectUnit::Word, 5, {0, 5}},  // just after a word picks it
      {"hello world", SelectUnit::Word, 6, {6, 11}},
      {"hello world", SelectUnit::Word, 11, {6, 11}},
      {"a,  b", SelectUnit::Word, 2, {2, 4}},        // a run of spaces
      {"", SelectUnit::Word, 0, {0, 0}},
      {"ab cd\nef gh", SelectUnit::Word, 7, {6, 8}},  // within its own line
      {"ab cd\nef gh", SelectUnit::Word, 5, {3, 5}},
      {"ab cd\nef gh", SelectUnit::Line, 2, {0, 5}},
      {"ab cd\nef gh", SelectUnit::Line, 9, {6, 11}},
      {"ab cd", SelectUnit::Character, 3, {3, 3}},
      {"日本語 text", SelectUnit::Word, 1, {0, 3}},  // scalar-value indices
  };
  for (const auto& c : cases) {
    EXPECT_EQ(span(select_unit_at(c.unit, to_chars(c.text), {c.at})), c.want) << c.text << " @" << c.at;
  }
}

TEST(WordBoundaries, NavigationSkipsSpacesThenOneRun) {
  auto t = to_chars("one, two  three");
  EXPECT_EQ(next_word_boundary(t, 0), 3u);
  EXPECT_EQ(next_word_boundary(t, 3), 4u);
  EXPECT_EQ(next_word_boundary(t, 4), 8u);
  EXPECT_EQ(prev_word_boundary(t, 15), 10u);
  EXPECT_EQ(prev_word_boundary(t, 10), 5u);
  EXPECT_EQ(prev_word_boundary(t, 0), 0u);
}

TEST(CursorState, ADifferentSelectionClearsTheAnchor) {
  CursorState s;
  s.set_selection(CCursorRange::two({2}, {5}));
  s.granular_anchor = CCursorRange::two({2}, {5});
  s.set_selection(CCursorRange::two({5}, {2}));  // same span, other direction
  EXPECT_TRUE(s.granular_anchor);
  s.set_selection(CCursorRange::two({2}, {6}));
  EXPECT_FALSE(s.granular_anchor);
  s.granular_anchor = CCursorRange::one({1});
  s.set_selection(std::nullopt);
  EXPECT_FALSE(s.granular_anchor);
}

// Drives pointer_interaction as the field does: a press frame, then dragged frames.
struct Pointer {
  CursorState state;
  std::u32string text;

  void press(size_t at, int count, bool shift = false) {
    Response r;
    pointer_interaction(state, r, PointerFacts{true, count, shift, true}, {at}, text, true);
  }
  void drag(size_t at) { pointer_interaction(state, Response{}, PointerFacts{}, {at}, text, true); }
  void release_click(size_t at, int count) {
    Response r;
    r.clicked = true;
    r.double_clicked = count == 2;
    r.triple_clicked = count == 3;
    pointer_interaction(state, r, PointerFacts{false, count, false, true}, {at}, text, false);
  }
  R sel() const { return span(*state.selection); }
};

TEST(PointerInteraction, DoublePressThenDragGrowsByWordsKeepingTheFirst) {
  // "one two three four": three is 8..13.
  Pointer p{{}, to_chars("one two three four")};
  p.press(10, 1);
  p.release_click(10, 1);
  p.press(10, 2);
  EXPECT_EQ(p.sel(), (R{8, 13}));
  p.drag(5);  // into "two": from its start to the end of "three"
  EXPECT_EQ(p.sel(), (R{13, 4}));
  p.drag(1);
  EXPECT_EQ(p.sel(), (R{13, 0}));
  p.drag(16);  // past the anchor: from its start to the end of "four"
  EXPECT_EQ(p.sel(), (R{8, 18}));
  p.drag(9);  // back inside the first word: exactly that word
  EXPECT_EQ(p.sel(), (R{8, 13}));
  p.release_click(9, 2);  // the double click's release selects the same word, anchor kept
  EXPECT_EQ(p.sel(), (R{8, 13}));
  EXPECT_EQ(p.state.granular_anchor, CCursorRange::two({8}, {13}));
}

TEST(PointerInteraction, TriplePressThenDragGrowsByLines) {
  Pointer p{{}, to_chars("first\nsecond\nthird")};
  p.press(8, 3);
  EXPECT_EQ(p.sel(), (R{6, 12}));
  p.drag(14);
  EXPECT_EQ(p.sel(), (R{6, 18}));
  p.drag(2);
  EXPECT_EQ(p.sel(), (R{12, 0}));
}

TEST(PointerInteraction, ShiftPressesExtendFromTheAnchor) {
  const auto text = to_chars("one two three four");
  // After a double press on "three", Shift-press on a character of "one": the selection runs
  // from that character to the end of "three", which stays whole.
  Pointer p{{}, text};
  p.press(10, 2);
  p.press(1, 1, true);
  EXPECT_EQ(p.sel(), (R{13, 1}));
  // Shift with a double press extends by whole words.
  Pointer w{{}, text};
  w.press(10, 2);
  w.press(1, 2, true);
  EXPECT_EQ(w.sel(), (R{13, 0}));
  // After a plain selection, Shift-press moves its primary end only.
  Pointer c{{}, text};
  c.press(5, 1);
  c.drag(7);
  EXPECT_EQ(c.sel(), (R{5, 7}));
  c.press(12, 1, true);
  EXPECT_EQ(c.sel(), (R{5, 12}));
  EXPECT_FALSE(c.state.granular_anchor);
  // A plain press drops the anchor and places the caret.
  p.press(15, 1);
  EXPECT_EQ(p.sel(), (R{15, 15}));
  EXPECT_FALSE(p.state.granular_anchor);
}

TEST(PointerInteraction, StaleAnchorsAreNotExtendedFrom) {
  CursorState s;
  s.selection = CCursorRange::two({2}, {6});
  auto text = to_chars("abcdefgh");
  s.granular_anchor = CCursorRange::two({1}, {3});  // not inside the selection
  EXPECT_EQ(span(anchor_range_within(s, *s.selection, text)), (R{2, 2}));
  s.granular_anchor = CCursorRange::two({3}, {5});
  EXPECT_EQ(span(anchor_range_within(s, *s.selection, text)), (R{3, 5}));
  s.granular_anchor = CCursorRange::two({3}, {5});
  EXPECT_EQ(span(anchor_range_within(s, *s.selection, to_chars("abc"))), (R{2, 2}));  // past the text
}

}  // namespace
}  // namespace bkl_gui::text_field

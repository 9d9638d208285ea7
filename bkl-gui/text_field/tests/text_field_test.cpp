#include <gtest/gtest.h>

#include "bkl_gui/harness.hpp"
#include "bkl_gui_text_field/text_field.hpp"

namespace bkl_gui::text_field {
namespace {

PointerButtonEvent press(Pos2 at, bool down, Modifiers m = {}) { return {at, PointerButton::Primary, down, m}; }
KeyEvent key(Key k, Modifiers m = {}) { return {k, true, false, m}; }
constexpr Modifiers CTRL{false, true, false, false};
constexpr Modifiers SHIFT{false, false, true, false};

// One window with one field bound to `text`; the field is 400 x (17.5 + 4) at the top-left.
struct FieldWindow {
  HeadlessHarness h;
  std::string text;
  TextFieldOptions options{};
  TextEditOutput last{};
  PaintFn pass = [this](Ui& ui) { last = show_returning_text(ui, text, options); };

  // A steady caret, so frames do not depend on the blink phase.
  FieldWindow() { h.ctx.style().visuals.text_cursor.blink = false; }

  HarnessFrame frame(std::vector<InputEvent> events = {}) { return h.run("field", std::move(events), pass); }
  // A click at x that gives the field the focus and places the caret.
  void click(float x) {
    frame({press({x, 8}, true), press({x, 8}, false)});
    h.time.advance_ms(500);  // out of the multi-click window
  }
  std::string shown() const { return last.galley->job.text; }
};

TEST(TextField, TypingEditsInScalarValues) {
  FieldWindow w;
  w.frame();
  w.click(20);
  ASSERT_TRUE(w.last.response.has_focus);
  auto f = w.frame({TextEvent{"a"}, TextEvent{"é"}, TextEvent{"😀"}, key(Key::ArrowLeft), TextEvent{"x"}});
  EXPECT_EQ(w.text, "aéx😀");
  EXPECT_TRUE(w.last.response.changed);
  EXPECT_EQ(w.last.cursor_range, CCursorRange::one({3}));
  // The candidate window of an input method follows the caret.
  ASSERT_TRUE(f.out.ime_rect);
  EXPECT_NEAR(f.out.ime_rect->center().x, 4 + 7 + 7 + 7, 1e-4);

  // No input: the field runs without changing anything.
  w.frame();
  EXPECT_FALSE(w.last.response.changed);
}

TEST(TextField, EditingKeys) {
  struct Case {
    const char* start;
    std::vector<InputEvent> events;
    const char* want;
  } cases[] = {
      {"hello", {key(Key::Backspace)}, "hell"},
      {"hello", {key(Key::Home), key(Key::Delete)}, "ello"},
      {"hello", {key(Key::ArrowLeft, SHIFT), key(Key::ArrowLeft, SHIFT), TextEvent{"P"}}, "helP"},
      {"hello world", {key(Key::Backspace, CTRL)}, "hello "},
      {"hello world", {key(Key::A, CTRL), TextEvent{"new"}}, "new"},
      {"hello", {key(Key::Home), key(Key::End), TextEvent{"!"}}, "hello!"},
      {"ab", {TextEvent{"line\r\nbreak\n"}}, "abline break "},  // single line: breaks become spaces
      {"ab", {TextEvent{"\x01"}}, "ab"},
  };
  for (auto& c : cases) {
    FieldWindow w;
    w.text = c.start;
    w.frame();
    w.click(390);  // past the end: caret at the end
    w.frame(c.events);
    EXPECT_EQ(w.text, c.want) << c.start;
  }
}

TEST(TextField, ClipboardCopyCutPaste) {
  FieldWindow w;
  w.text = "copy me";
  w.h.ctx.set_clipboard_reader([] { return std::string("one\ntwo"); });
  w.frame();
  w.click(390);
  auto f = w.frame({key(Key::A, CTRL), key(Key::C, CTRL)});
  EXPECT_EQ(f.out.copied_text, "copy me");
  f = w.frame({key(Key::End), key(Key::ArrowLeft, SHIFT), key(Key::X, CTRL)});
  EXPECT_EQ(f.out.copied_text, "e");
  EXPECT_EQ(w.text, "copy m");
  w.frame({key(Key::V, CTRL)});
  EXPECT_EQ(w.text, "copy mone two");
}

TEST(TextField, CompositionIsDrawnButOnlyCommittedTextReachesTheBoundString) {
  FieldWindow w;
  w.text = "ab";
  w.frame();
  w.click(390);
  auto f = w.frame({ImeEvent{ImeKind::Enabled}, ImeEvent{ImeKind::Preedit, "ni", 2, 0}});
  EXPECT_EQ(w.text, "ab");
  EXPECT_FALSE(w.last.response.changed);
  EXPECT_EQ(w.shown(), "abni");
  EXPECT_EQ(w.last.composition_range, (std::pair<size_t, size_t>{2, 4}));
  // Underlined with the preedit stroke, and the caret at the input method's cursor.
  auto segs = f.shapes_of<SegmentShape>();
  const Visuals& vis = w.h.ctx.style().visuals;
  ASSERT_EQ(segs.size(), 2u);
  EXPECT_EQ(segs[0].stroke, vis.ime_preedit_stroke);
  EXPECT_FLOAT_EQ(segs[0].a.x, 4 + 14);
  EXPECT_FLOAT_EQ(segs[0].b.x, 4 + 28);
  EXPECT_EQ(segs[1].stroke, vis.text_cursor.stroke);
  EXPECT_FLOAT_EQ(segs[1].a.x, 4 + 28);

  // Keys while composing belong to the input method.
  w.frame({ImeEvent{ImeKind::Preedit, "nihao", 5, 0}, key(Key::Backspace)});
  EXPECT_EQ(w.text, "ab");
  w.frame({ImeEvent{ImeKind::Commit, "你好"}, ImeEvent{ImeKind::Disabled}});
  EXPECT_EQ(w.text, "ab你好");
  EXPECT_TRUE(w.last.response.changed);
  EXPECT_FALSE(w.last.composition_range);

  // A composition still open when the field loses the focus is dropped, never committed.
  w.frame({ImeEvent{ImeKind::Preedit, "zai", 3, 0}});
  w.frame({press({200, 200}, true), press({200, 200}, false)});
  w.frame();
  EXPECT_FALSE(w.last.response.has_focus);
  EXPECT_EQ(w.text, "ab你好");
  EXPECT_EQ(w.shown(), "ab你好");
}

TEST(TextField, EmptyFieldCaretIsRaisedAndNotCutByTheFieldsTop) {
  set_empty_row_caret_ink_comp(4);
  FieldWindow w;
  w.options.frame = false;
  w.options.margin = Margin{0, 0, 4, -4};  // the sticker title's margins
  w.options.hint = "Title";
  w.frame();
  w.click(10);
  auto f = w.frame();
  set_empty_row_caret_ink_comp(0);
  // The hint shows in the weak colour; the caret is a 64 % line raised 4 pt, inside its clip.
  auto texts = f.shapes_of<TextShape>();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].galley->job.text, "Title");
  EXPECT_EQ(texts[0].color, w.h.ctx.style().visuals.weak_text());
  EXPECT_FLOAT_EQ(texts[0].pos.y, 4);
  const ClippedShape* caret = nullptr;
  for (const auto& s : f.out.shapes) {
    if (std::holds_alternative<SegmentShape>(s.shape)) caret = &s;
  }
  ASSERT_TRUE(caret);
  const auto& seg = std::get<SegmentShape>(caret->shape);
  const float row = 17.5f;
  EXPECT_NEAR(seg.a.y, 4 + row / 2 - 4 - row * 0.32f - 1.5f, 1e-4);
  EXPECT_NEAR(seg.b.y - seg.a.y, row * 0.64f + 3, 1e-4);
  EXPECT_TRUE(caret->clip.contains(seg.a));
  EXPECT_TRUE(caret->clip.contains(seg.b));
  // The caret starts above the text's own top (y 4): the clip grows by 5 around the text,
  // cut to the window.
  EXPECT_LT(seg.a.y, 4);
  EXPECT_EQ(caret->clip, Rect::from_min_max({0, 0}, {400, 21.5f + 5}));
}

// A field whose window lost the keyboard (another window took it) keeps its focus and selection
// but draws neither caret nor selection; with the keyboard back both show again where they
// were. A window the system tells nothing of keeps drawing them.
TEST(TextField, NoCaretOrSelectionShowsWhileTheWindowHasNotTheKeyboard) {
  FieldWindow w;
  w.options.frame = false;
  w.text = "one two";
  w.frame();
  w.click(4 + 2 * 7 + 2);
  w.frame({key(Key::End, SHIFT)});
  auto marks = [](const HarnessFrame& f) {
    return std::pair{f.shapes_of<SegmentShape>().size(), f.shapes_of<RectShape>().size()};
  };
  const auto caret_and_band = std::pair<size_t, size_t>{1, 1}, none = std::pair<size_t, size_t>{0, 0};
  EXPECT_EQ(marks(w.frame()), caret_and_band);
  auto told = [&](bool has_keyboard) {
    const ViewportId vp = viewport_id_for_title("field");
    ViewportInfo info = w.h.ctx.viewport_info(vp);
    info.focused = has_keyboard;
    w.h.ctx.set_viewport_info(vp, info);
  };
  told(false);
  EXPECT_EQ(marks(w.frame()), none);
  EXPECT_TRUE(w.last.response.has_focus);
  told(true);
  EXPECT_EQ(marks(w.frame()), caret_and_band);
  EXPECT_EQ(w.last.cursor_range, CCursorRange::two({2}, {7}));
}

TEST(TextField, DoubleClickSelectsAWordAndDraggingExtendsIt) {
  FieldWindow w;
  w.text = "one two three";  // 7 pt glyphs from x = 4
  w.frame();
  float x_of_two = 4 + 5 * 7 + 2;
  w.frame({press({x_of_two, 8}, true), press({x_of_two, 8}, false)});
  w.frame({press({x_of_two, 8}, true)});
  EXPECT_EQ(w.last.cursor_range, CCursorRange::two({4}, {7}));
  w.frame({PointerMovedEvent{{4 + 11 * 7 + 2, 8}}});  // into "three"
  EXPECT_EQ(w.last.cursor_range, CCursorRange::two({4}, {13}));
  w.frame({press({4 + 11 * 7 + 2, 8}, false)});
  EXPECT_EQ(w.last.cursor_range, CCursorRange::two({4}, {13}));
}

TEST(TextField, LongTextScrollsToTheCaretOnlyWhileFocused) {
  FieldWindow w;
  w.options.desired_width = 108;  // 100 pt of text: 14 glyphs of 7 pt
  w.text = std::string(40, 'x');
  w.frame();
  EXPECT_FLOAT_EQ(w.last.text_pos.x, 4);
  w.click(100);
  w.frame({key(Key::End)});
  EXPECT_FLOAT_EQ(w.last.text_pos.x, 4 - (40 * 7 - 100));
  w.frame({key(Key::Escape)});
  w.frame();
  EXPECT_FLOAT_EQ(w.last.text_pos.x, 4);
}

TEST(TextField, FocusQueryAndReleaseKeys) {
  FieldWindow w;
  ViewportId vp = viewport_id_for_title("field");
  w.frame();
  EXPECT_FALSE(has_keyboard_focus(w.h.ctx, vp));
  w.click(10);
  EXPECT_TRUE(has_keyboard_focus(w.h.ctx, vp));
  w.frame({key(Key::Escape), TextEvent{"x"}});
  EXPECT_TRUE(w.last.lost_focus);
  EXPECT_FALSE(has_keyboard_focus(w.h.ctx, vp));
  EXPECT_EQ(w.text, "");
  // A focused button is not a text field.
  Id button = Id::of("button");
  w.h.ctx.memory().request_focus(vp, button);
  EXPECT_FALSE(has_keyboard_focus(w.h.ctx, vp));
}

TEST(TextField, MultiLineEnterAndArrows) {
  FieldWindow w;
  w.options.multiline = true;
  w.text = "ab";
  w.frame();
  w.click(390);
  w.frame({key(Key::Enter), TextEvent{"cd"}, key(Key::ArrowUp), TextEvent{"X"}});
  EXPECT_EQ(w.text, "abX\ncd");
}

}  // namespace
}  // namespace bkl_gui::text_field

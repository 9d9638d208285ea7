#include <gtest/gtest.h>

#include "bkl_sys/pasteboard.hpp"
#include "bkl_sys/text/text_view.hpp"
#include "bkl_sys/text/utf16.hpp"
#include "bkl_sys/view/window.hpp"

using namespace bkl_sys;

namespace {

Attributes body() { return Attributes{{std::string(ATTR_FONT), FontSpec{10}}, {"bkl-md-para", std::string("body")}}; }

// A sticker window holding a text view set up as the editor sets it up, driven through the
// application's event dispatch.
struct Editor : ::testing::Test {
  Application app;
  NotificationCenter center;
  Pasteboard pb;
  WindowPtr win = make_window("bkl-sticky-n1", Rect{100, 100, 300, 400});
  TextView tv{fixed_font_provider(), Rect{0, 0, 300, 400}};
  int did_change = 0;

  void SetUp() override {
    app.set_notification_center(center);
    app.add_window(win);
    app.make_key_and_order_front(*win);
    add_subview(*win->content_view, tv.view());
    tv.set_notification_center(center);
    tv.set_pasteboard(pb);
    tv.set_text_container_inset(Size{16, 12});
    tv.set_line_fragment_padding(0);
    tv.set_allows_undo(true);
    tv.set_typing_attributes(body());
    ASSERT_TRUE(make_first_responder(*win, tv.view().get()));
    center.add_observer(std::string(TEXT_DID_CHANGE), &tv, [this](const Notification&) { ++did_change; });
  }

  void type(const char* s) {
    Event e;
    e.type = EventType::TextInput;
    e.window = win.get();
    e.characters = s;
    app.send_event(e);
  }
  void compose(const char* s, int cursor) {
    Event e;
    e.type = EventType::TextEditing;
    e.window = win.get();
    e.characters = s;
    e.marked_cursor = cursor;
    app.send_event(e);
  }
  void key(uint16_t code, uint64_t flags = 0) {
    app.send_event(Event::key_event(EventType::KeyDown, {}, flags | implicit_key_flags(code), 0, win.get(), "", "", false, code));
  }
  // Clicks the left part of character i.
  void click(size_t i, int count, uint64_t flags = 0) {
    Rect r = tv.first_rect_for_character_range(Range{i, 1});
    Point screen{r.x + r.width / 4, r.y + r.height / 2};
    app.send_event(Event::mouse_event(EventType::LeftMouseDown, convert_from_screen(*win, screen), flags, win.get(), count));
    app.send_event(Event::mouse_event(EventType::LeftMouseUp, convert_from_screen(*win, screen), flags, win.get(), count));
  }
  std::string text() const { return tv.storage().attributed().utf8(); }
};

}  // namespace

TEST_F(Editor, TypingInsertsUndoesAsOneRunAndRedoes) {
  type("ab");
  type("c");
  key(keycode::RETURN);
  type("d");
  EXPECT_EQ(text(), "abc\nd");
  EXPECT_EQ(tv.selected_range(), (Range{5, 0}));
  EXPECT_EQ(did_change, 4);
  EXPECT_EQ(tv.storage().attributes_at(4), body());
  tv.undo();
  EXPECT_EQ(text(), "");
  tv.redo();
  EXPECT_EQ(text(), "abc\nd");
  EXPECT_EQ(tv.selected_range(), (Range{5, 0}));
  // A caret move ends the run: the next typing is its own undo step.
  key(keycode::LEFT);
  type("X");
  tv.undo();
  EXPECT_EQ(text(), "abc\nd");
  EXPECT_EQ(tv.selected_range(), (Range{4, 0}));
}

TEST_F(Editor, MarkedTextThenCommitIsOneUndoStep) {
  type("a ");
  compose("ni", 2);
  EXPECT_TRUE(tv.has_marked_text());
  EXPECT_EQ(tv.marked_range(), (Range{2, 2}));
  compose("你", 1);
  EXPECT_EQ(text(), "a 你");
  EXPECT_EQ(tv.selected_range(), (Range{3, 0}));
  type("你好");
  EXPECT_FALSE(tv.has_marked_text());
  EXPECT_EQ(tv.marked_range().location, NOT_FOUND);
  EXPECT_EQ(text(), "a 你好");
  tv.undo();
  EXPECT_EQ(text(), "a ");
  // An empty composition ends one in progress (its text goes) and otherwise changes nothing.
  compose("x", 1);
  compose("", 0);
  EXPECT_EQ(text(), "a ");
  tv.set_selected_range(Range{0, 2});
  compose("", 0);
  EXPECT_EQ(text(), "a ");
  EXPECT_EQ(tv.selected_range(), (Range{0, 2}));
  tv.set_selected_range(Range{2, 0});
  // Committing the composition as it stands keeps it.
  compose("zh", 2);
  tv.unmark_text();
  EXPECT_EQ(text(), "a zh");
  EXPECT_FALSE(tv.has_marked_text());
}

TEST_F(Editor, DeleteKeysRemoveWholeGraphemes) {
  type("a😀e\u0301b");
  key(keycode::LEFT);
  key(keycode::DELETE);  // e + combining acute
  EXPECT_EQ(text(), "a😀b");
  key(keycode::DELETE);  // the surrogate pair
  EXPECT_EQ(text(), "ab");
  key(keycode::FORWARD_DELETE);
  EXPECT_EQ(text(), "a");
  key(keycode::FORWARD_DELETE);  // nothing after the end
  tv.set_selected_range(Range{0, 0});
  key(keycode::DELETE);  // nothing before the start
  EXPECT_EQ(text(), "a");
  // Ctrl+Backspace (the command modifier) and Alt+Backspace delete back to the start of the
  // word, Ctrl+Delete forward to the end of the next one, as Linux editors do.
  tv.set_attributed_string(AttributedString::from_utf8("one two three\nfour five", body()));
  tv.set_selected_range(Range{13, 0});
  key(keycode::DELETE, MOD_OPTION);
  EXPECT_EQ(text(), "one two \nfour five");
  key(keycode::DELETE, MOD_COMMAND);
  EXPECT_EQ(text(), "one \nfour five");
  tv.set_selected_range(Range{0, 0});
  key(keycode::FORWARD_DELETE, MOD_COMMAND);
  EXPECT_EQ(text(), " \nfour five");
  tv.set_selected_range(Range{7, 0});
  key(keycode::DELETE, MOD_COMMAND);
  EXPECT_EQ(text(), " \nfive");
}

TEST_F(Editor, ClickCountsSelectWordsAndParagraphsAndShiftExtends) {
  tv.set_attributed_string(AttributedString::from_utf8("hello world\nsecond line", body()));
  click(8, 2);
  EXPECT_EQ(tv.selected_range(), (Range{6, 5}));
  click(8, 3);
  EXPECT_EQ(tv.selected_range(), (Range{0, 12}));
  click(14, 3);
  EXPECT_EQ(tv.selected_range(), (Range{12, 11}));
  click(2, 1);
  EXPECT_EQ(tv.selected_range(), (Range{2, 0}));
  click(8, 1, MOD_SHIFT);
  EXPECT_EQ(tv.selected_range(), (Range{2, 6}));
  click(1, 1, MOD_SHIFT);  // before the selection: extends from its far end
  EXPECT_EQ(tv.selected_range(), (Range{1, 7}));
  // Dragging from a double-clicked word extends by words.
  click(0, 2);
  Rect r = tv.first_rect_for_character_range(Range{8, 1});
  Event drag = Event::mouse_event(EventType::LeftMouseDown, {}, 0, win.get(), 2);
  drag.location_in_window = convert_from_screen(*win, Point{r.x + 1, r.y + 1});
  app.send_event(drag);
  Rect r2 = tv.first_rect_for_character_range(Range{1, 1});
  drag.type = EventType::LeftMouseDragged;
  drag.location_in_window = convert_from_screen(*win, Point{r2.x + 1, r2.y + 1});
  app.send_event(drag);
  EXPECT_EQ(tv.selected_range(), (Range{0, 11}));
}

TEST_F(Editor, CopyCutPasteRoundTripRichAndPlain) {
  AttributedString s = AttributedString::from_utf8("plain bold", body());
  s.add_attribute(Range{6, 4}, "bkl-md", std::string("bold"));
  tv.set_attributed_string(s);
  tv.set_selected_range(Range{6, 4});
  key(keycode::C, MOD_COMMAND);
  EXPECT_EQ(pb.string_for_type(PASTEBOARD_TYPE_STRING), "bold");
  tv.set_selected_range(Range{0, 0});
  key(keycode::V, MOD_COMMAND);
  EXPECT_EQ(text(), "boldplain bold");
  EXPECT_EQ(tv.storage().attribute("bkl-md", 0), AttrValue(std::string("bold")));
  EXPECT_EQ(tv.selected_range(), (Range{4, 0}));
  tv.undo();
  EXPECT_EQ(text(), "plain bold");

  // Plain text from elsewhere takes the typing attributes.
  pb.clear_contents();
  pb.set_string("xy", PASTEBOARD_TYPE_STRING);
  tv.set_selected_range(Range{5, 0});
  key(keycode::V, MOD_COMMAND);
  EXPECT_EQ(text(), "plainxy bold");
  EXPECT_FALSE(tv.storage().attribute("bkl-md", 5));

  // Cut removes the selection, and undo brings it back selected.
  tv.set_selected_range(Range{0, 5});
  key(keycode::X, MOD_COMMAND);
  EXPECT_EQ(text(), "xy bold");
  EXPECT_EQ(pb.string_for_type(PASTEBOARD_TYPE_STRING), "plain");
  key(keycode::Z, MOD_COMMAND);
  EXPECT_EQ(text(), "plainxy bold");
  EXPECT_EQ(tv.selected_range(), (Range{0, 5}));
  key(keycode::Z, MOD_COMMAND | MOD_SHIFT);
  EXPECT_EQ(text(), "xy bold");

  // An empty selection copies nothing.
  const int64_t count = pb.change_count();
  tv.set_selected_range(Range{1, 0});
  key(keycode::C, MOD_COMMAND);
  EXPECT_EQ(pb.change_count(), count);
}

TEST_F(Editor, TypingAttributesFollowTheCharacterBeforeTheCaret) {
  auto att = std::make_shared<TextAttachment>();
  AttributedString s;
  s.append(AttributedString::from_utf8("\uFFFC", body().with(ATTR_ATTACHMENT, AttachmentPtr(att)).with("k", std::string("box"))));
  s.append(AttributedString::from_utf8("a\n", body().with("k", std::string("a"))));
  s.append(AttributedString::from_utf8("b", body().with("k", std::string("b"))));
  s.append(AttributedString::from_utf8("\n", body().with("k", std::string("nl"))));
  tv.set_attributed_string(s);  // "\uFFFCa\nb\n"
  // Each case: caret position and the "k" the typing attributes must carry.
  const std::vector<std::pair<size_t, const char*>> cases = {
      {0, "box"},  // text start with a following character: that character
      {1, "box"},  // after the attachment: its attributes, without the attachment
      {3, "b"},    // a paragraph start: the following character
      {4, "b"},
      {5, "nl"},   // the end after a line feed: the line feed before it
  };
  for (auto [pos, k] : cases) {
    tv.set_selected_range(Range{pos, 0});
    EXPECT_EQ(tv.typing_attributes().get_string("k"), k) << pos;
    EXPECT_FALSE(tv.typing_attributes().has(ATTR_ATTACHMENT)) << pos;
  }
  tv.set_selected_range(Range{1, 0});
  type("x");
  EXPECT_FALSE(tv.storage().attributes_at(1).has(ATTR_ATTACHMENT));
}

TEST_F(Editor, SelectionFollowsDirectStorageEdits) {
  tv.set_attributed_string(AttributedString::from_utf8("0123456789", body()));
  // Each case: selection before, the direct edit (range, replacement), selection after.
  struct Case {
    Range sel;
    Range edit;
    const char16_t* with;
    Range after;
  };
  const std::vector<Case> cases = {
      {{5, 2}, {0, 2}, u"xyz", {6, 2}},  // before the selection: shifted
      {{2, 2}, {6, 2}, u"", {2, 2}},     // after it: kept
      {{4, 0}, {4, 0}, u"ab", {6, 0}},   // at the caret: the caret ends after the insertion
      {{3, 4}, {2, 6}, u"Q", {3, 0}},    // around the whole selection: clamped into the new text
      {{9, 1}, {0, 10}, u"ab", {2, 0}},
  };
  for (const auto& c : cases) {
    tv.set_attributed_string(AttributedString::from_utf8("0123456789", body()));
    tv.set_selected_range(c.sel);
    tv.storage().replace_chars(c.edit, c.with);
    EXPECT_EQ(tv.selected_range(), c.after) << c.edit.location << "," << c.edit.length;
  }
}

TEST_F(Editor, ReplacingTheTextOrTurningUndoOffClearsUndo) {
  type("abc");
  app.send_event(Event::key_event(EventType::KeyUp, {}, 0, 0, win.get(), "", "", false, keycode::C));
  ASSERT_TRUE(tv.undo_manager()->can_undo());
  tv.set_attributed_string(AttributedString::from_utf8("fresh", body()));
  EXPECT_FALSE(tv.undo_manager()->can_undo());
  type("!");
  tv.set_allows_undo(false);
  EXPECT_FALSE(tv.undo_manager()->can_undo());
  type("?");
  EXPECT_FALSE(tv.undo_manager()->can_undo());
  // The whole text replaced on the storage directly clears it too.
  tv.set_allows_undo(true);
  type("#");
  tv.storage().set_attributed_string(AttributedString::from_utf8("other", body()));
  EXPECT_FALSE(tv.undo_manager()->can_undo());
}

TEST_F(Editor, ShouldChangeRecordsTheOldTextWithoutAReplacementString) {
  tv.set_attributed_string(AttributedString::from_utf8("- item", body()));
  tv.set_selected_range(Range{6, 0});
  // A whole-text rewrite as the editor's repairs make it: should_change with no string, a
  // storage edit, did_change.
  ASSERT_TRUE(tv.should_change_text(Range{0, 6}));
  tv.storage().begin_editing();
  tv.storage().replace_chars(Range{0, 6}, u"• item");
  tv.storage().end_editing();
  tv.did_change_text();
  tv.set_selected_range(Range{0, 0});
  tv.undo();
  EXPECT_EQ(text(), "- item");
  EXPECT_EQ(tv.selected_range(), (Range{6, 0}));
  // Edits inside an open change that fall outside its announced range still undo with it.
  ASSERT_TRUE(tv.should_change_text(Range{2, 4}));
  tv.storage().replace_chars(Range{2, 4}, u"ITEM");
  tv.storage().replace_chars(Range{0, 1}, u"*");
  tv.did_change_text();
  EXPECT_EQ(text(), "* ITEM");
  tv.undo();
  EXPECT_EQ(text(), "- item");
  tv.set_editable(false);
  EXPECT_FALSE(tv.should_change_text(Range{0, 1}));
  type("z");
  EXPECT_EQ(text(), "- item");
}

TEST_F(Editor, RepairsMadeOnTheStorageAreUndoneWithTheChangeBeforeThem) {
  tv.set_attributed_string(AttributedString::from_utf8("• a", body()));
  tv.set_selected_range(Range{3, 0});
  // Each case: the direct repair after typing a line feed (range, replacement), as the editor's
  // marker continuation and restoration make them outside the undo system.
  struct Case {
    Range edit;
    const char16_t* with;
    const char* after;
  };
  const std::vector<Case> cases = {
      {{4, 0}, u"• ", "• a\n• "},     // a marker after the new line feed
      {{0, 2}, u"1. ", "1. a\n"},     // an earlier marker rewritten
      {{3, 1}, u"\n", "• a\n"},       // the line feed itself re-attributed
  };
  for (const auto& c : cases) {
    type("\n");
    app.send_event(Event::key_event(EventType::KeyUp, {}, 0, 0, win.get(), "", "", false, keycode::RETURN));
    tv.undo_manager()->disable_registration();
    tv.storage().replace_chars(c.edit, c.with);
    tv.undo_manager()->enable_registration();
    EXPECT_EQ(text(), c.after);
    tv.undo();
    EXPECT_EQ(text(), "• a") << c.after;
    EXPECT_EQ(tv.selected_range(), (Range{3, 0}));
    tv.redo();  // and redo brings back both
    EXPECT_EQ(text(), c.after);
    tv.undo();
  }
}

TEST_F(Editor, CaretMovesByCharacterWordLineAndParagraph) {
  tv.set_attributed_string(AttributedString::from_utf8("one two\nthree four", body()));
  tv.set_selected_range(Range{0, 0});
  // Ctrl+Right (the command modifier) moves by word and Ctrl+Shift+Right selects by word, as do
  // the Alt forms.
  key(keycode::RIGHT, MOD_COMMAND);
  EXPECT_EQ(tv.selected_range(), (Range{3, 0}));
  key(keycode::RIGHT, MOD_COMMAND | MOD_SHIFT);
  EXPECT_EQ(tv.selected_range(), (Range{3, 4}));
  key(keycode::LEFT, MOD_COMMAND | MOD_SHIFT);  // back to the start of "two"
  EXPECT_EQ(tv.selected_range(), (Range{3, 1}));
  key(keycode::RIGHT, MOD_OPTION);
  EXPECT_EQ(tv.selected_range(), (Range{7, 0}));
  key(keycode::LEFT, MOD_OPTION | MOD_SHIFT);
  EXPECT_EQ(tv.selected_range(), (Range{4, 3}));
  key(keycode::RIGHT);  // collapses to the end
  EXPECT_EQ(tv.selected_range(), (Range{7, 0}));
  key(keycode::DOWN);
  EXPECT_EQ(tv.selected_range(), (Range{15, 0}));
  // Home and End go to the line's ends; with Ctrl to the text's.
  key(keycode::HOME);
  EXPECT_EQ(tv.selected_range(), (Range{8, 0}));
  key(keycode::END, MOD_SHIFT);
  EXPECT_EQ(tv.selected_range(), (Range{8, 10}));
  key(keycode::HOME, MOD_COMMAND);
  EXPECT_EQ(tv.selected_range(), (Range{0, 0}));
  key(keycode::END, MOD_COMMAND);
  EXPECT_EQ(tv.selected_range(), (Range{18, 0}));
  key(keycode::HOME);
  key(keycode::END, MOD_SHIFT);
  EXPECT_EQ(tv.selected_range(), (Range{8, 10}));
  key(keycode::UP, MOD_OPTION);
  EXPECT_EQ(tv.selected_range(), (Range{8, 0}));
  key(keycode::UP, MOD_OPTION | MOD_SHIFT);  // at a paragraph start: to the previous one
  EXPECT_EQ(tv.selected_range(), (Range{0, 8}));
  key(keycode::DOWN, MOD_COMMAND);
  EXPECT_EQ(tv.selected_range(), (Range{18, 0}));
  key(keycode::A, MOD_COMMAND);
  EXPECT_EQ(tv.selected_range(), (Range{0, 18}));
  // Out-of-range selections are clamped, never an error.
  tv.set_selected_range(Range{40, 5});
  EXPECT_EQ(tv.selected_range(), (Range{18, 0}));
  tv.set_selected_range(Range{NOT_FOUND, 0});
  EXPECT_EQ(tv.selected_range(), (Range{18, 0}));
}

// With a caret filter that keeps the caret out of each line's first two characters (a list
// marker, as the editor has it), a selection's moving end keeps out of them as well, and cut,
// delete and typing over a selection take them whole: a selection that ended inside one cut half
// of it, and the rest showed as text.
TEST_F(Editor, SelectionEndsKeepOutOfWhatTheCaretFilterGuards) {
  tv.set_caret_filter([](const TextStorage& st, size_t p) {
    const std::u16string& t = st.string();
    size_t line = p;
    while (line > 0 && t[line - 1] != u'\n') --line;
    return std::max(p, line + 2);
  });
  tv.set_attributed_string(AttributedString::from_utf8("* apples\n* pears\n* plums", body()));
  // "* " at 0, 9 and 17; "apples" ends at 8, "pears" at 16.
  tv.set_selected_range(Range{2, 0});
  key(keycode::END, MOD_SHIFT);
  key(keycode::RIGHT, MOD_SHIFT);
  EXPECT_EQ(tv.selected_range(), (Range{2, 9}));  // past the next line's marker
  key(keycode::LEFT, MOD_SHIFT);
  EXPECT_EQ(tv.selected_range(), (Range{2, 6}));  // back to the end of "apples"
  tv.set_selected_range(Range{11, 0});
  key(keycode::LEFT, MOD_SHIFT);
  EXPECT_EQ(tv.selected_range(), (Range{8, 3}));  // the line feed with the marker
  tv.set_selected_range(Range{14, 0});
  key(keycode::HOME, MOD_SHIFT);
  EXPECT_EQ(tv.selected_range(), (Range{11, 3}));  // Shift+Home stops at the text's start

  // Set by the program to end inside a marker: the cut takes the marker whole.
  tv.set_selected_range(Range{2, 8});
  key(keycode::X, MOD_COMMAND);
  EXPECT_EQ(tv.storage().string(), u"* pears\n* plums");
  EXPECT_EQ(pb.string_for_type(PASTEBOARD_TYPE_STRING), std::optional<std::string>("apples\n* "));
  // Whole lines from their starts stay whole lines.
  tv.set_selected_range(Range{0, 8});
  key(keycode::DELETE);
  EXPECT_EQ(tv.storage().string(), u"* plums");
  // Typing over a selection that starts inside a marker keeps the marker.
  tv.set_selected_range(Range{1, 3});
  type("Y");
  EXPECT_EQ(tv.storage().string(), u"* Yums");
}

TEST_F(Editor, MonitorsRunInOrderAndMaySwallowOrReplace) {
  std::vector<std::string> order;
  app.add_local_monitor(event_mask(EventType::KeyDown), [&](const Event& e) -> std::optional<Event> {
    order.push_back("first");
    if (e.key_code == keycode::V && (e.modifier_flags & MOD_COMMAND)) return std::nullopt;  // swallowed
    if (e.key_code == keycode::TAB) {
      Event r = e;
      r.key_code = keycode::RETURN;  // replaced
      return r;
    }
    return e;
  });
  app.add_local_monitor(event_mask(EventType::KeyDown), [&](const Event& e) -> std::optional<Event> {
    order.push_back(e.key_code == keycode::RETURN ? "second saw return" : "second");
    return e;
  });
  pb.set_string("pasted", PASTEBOARD_TYPE_STRING);
  key(keycode::V, MOD_COMMAND);
  type("v");  // the text of a swallowed key is dropped with it
  EXPECT_EQ(text(), "");
  EXPECT_EQ(order, (std::vector<std::string>{"first"}));
  key(keycode::TAB);
  EXPECT_EQ(text(), "\n");
  EXPECT_EQ(order, (std::vector<std::string>{"first", "first", "second saw return"}));
  type("w");  // text after a key that passed is typed
  EXPECT_EQ(text(), "\nw");
}

TEST_F(Editor, GeometryInScreenCoordinatesAndResizing) {
  tv.set_attributed_string(AttributedString::from_utf8("ab cd", body()));
  // The text view fills the flipped content view; the first character sits at the insets, 10 pt
  // tall; in screen coordinates (bottom-left origin) its rect starts at 400 - 22 above the window.
  Range actual;
  EXPECT_EQ(tv.first_rect_for_character_range(Range{0, 1}, &actual), (Rect{116, 100 + 378, 6, 10}));
  EXPECT_EQ(actual, (Range{0, 1}));
  EXPECT_EQ(tv.character_index_for_point(Point{116 + 7, 100 + 383}), 1u);
  EXPECT_EQ(tv.character_index_for_point(Point{116 + 200, 100 + 383}), NOT_FOUND);
  // A narrower frame re-lays out the text on the next query.
  EXPECT_EQ(tv.layout().lines().size(), 1u);
  tv.view()->frame.width = 32 + 20;
  EXPECT_EQ(tv.layout().lines().size(), 2u);
  EXPECT_DOUBLE_EQ(tv.used_rect().height, 20);
}

TEST(TextViewLifetime, UndoAfterTheViewIsGoneDoesNothing) {
  auto win = make_window("bkl-sticky-x", Rect{0, 0, 200, 200});
  NotificationCenter nc;
  {
    TextView tv(fixed_font_provider(), Rect{0, 0, 200, 200});
    tv.set_notification_center(nc);
    add_subview(*win->content_view, tv.view());
    tv.set_allows_undo(true);
    tv.insert_text(u"abc");
    win->undo_manager.end_event();
    ASSERT_TRUE(win->undo_manager.can_undo());
  }
  // The window's undo stack outlives the text view; its actions must not reach the dead view.
  EXPECT_EQ(win->content_view->subviews.size(), 0u);
  win->undo_manager.undo();
  EXPECT_FALSE(win->undo_manager.can_undo());
}

TEST(TextViewCost, KeystrokesCaretMovesAndClicksMeasureOnlyTheLinesTheyTouch) {
  // Fixed metrics that count how many characters are measured.
  auto measured = std::make_shared<size_t>(0);
  FontProvider fonts = fixed_font_provider();
  fonts.advance = [base = fonts.advance, measured](const FontSpec& f, char32_t cp) {
    ++*measured;
    return base(f, cp);
  };
  Application app;
  NotificationCenter center;
  WindowPtr win = make_window("bkl-sticky-cost", Rect{0, 0, 300, 400});
  app.add_window(win);
  app.make_key_and_order_front(*win);
  TextView tv(fonts, Rect{0, 0, 300, 400});
  tv.set_notification_center(center);
  add_subview(*win->content_view, tv.view());
  ASSERT_TRUE(make_first_responder(*win, tv.view().get()));
  tv.set_allows_undo(true);
  std::string note;
  for (int i = 0; i < 1000; ++i) note += "Line " + std::to_string(i) + " of a note long enough to wrap at this width\n";
  tv.set_attributed_string(AttributedString::from_utf8(note, body()));
  tv.set_selected_range(Range{20000, 0});
  ASSERT_GT(tv.layout().lines().size(), 1000u);
  const size_t whole = *measured;
  auto click_at = [&](EventType type, Point p) { app.send_event(Event::mouse_event(type, p, 0, win.get(), 1)); };
  // Each step: an event, then what a renderer asks for (the caret and the lines on screen).
  const std::vector<std::pair<const char*, std::function<void()>>> steps = {
      {"typing", [&] {
         Event e;
         e.type = EventType::TextInput;
         e.window = win.get();
         e.characters = "x";
         app.send_event(e);
       }},
      {"a line feed", [&] {
         Event e;
         e.type = EventType::TextInput;
         e.window = win.get();
         e.characters = "\n";
         app.send_event(e);
       }},
      {"caret right", [&] { app.send_event(Event::key_event(EventType::KeyDown, {}, 0, 0, win.get(), "", "", false, keycode::RIGHT)); }},
      {"caret down", [&] { app.send_event(Event::key_event(EventType::KeyDown, {}, 0, 0, win.get(), "", "", false, keycode::DOWN)); }},
      {"click", [&] { click_at(EventType::LeftMouseDown, Point{40, 300}); }},
      {"drag", [&] { click_at(EventType::LeftMouseDragged, Point{90, 200}); }},
      {"release", [&] { click_at(EventType::LeftMouseUp, Point{90, 200}); }},
  };
  for (const auto& [name, step] : steps) {
    *measured = 0;
    step();
    (void)tv.caret_rect();
    (void)tv.selection_rects();
    (void)tv.layout().drawings_in(Rect{0, 0, 300, 400});
    EXPECT_LT(*measured, whole / 20) << name;
  }
}

TEST(TextViewSizing, AVerticallyResizableViewGrowsWithItsTextInsideItsScrollView) {
  Application app;
  NotificationCenter center;
  WindowPtr win = make_window("bkl-sticky-grow", Rect{0, 0, 300, 200});
  app.add_window(win);
  ViewPtr scroll = make_scroll_view(Rect{0, 0, 300, 200});
  add_subview(*win->content_view, scroll);
  TextView tv(fixed_font_provider(), Rect{0, 0, 300, 200});
  tv.set_notification_center(center);
  tv.settings().vertically_resizable = true;
  tv.set_text_container_inset(Size{16, 12});
  set_document_view(*scroll, tv.view());
  tv.set_typing_attributes(body());
  std::u16string many;
  for (int i = 0; i < 30; ++i) many += u"line\n";
  tv.insert_text(many);
  // 31 lines of 10 points and the insets above and below.
  EXPECT_DOUBLE_EQ(tv.view()->frame.height, 310 + 24);
  scroll_by(*scroll, Point{0, -1000});
  EXPECT_DOUBLE_EQ(scroll->scroll.content_offset.y, 310 + 24 - 200);
  // Back to a short text: the view shrinks to the scroll view, and the scroll position follows.
  tv.select_all();
  tv.insert_text(u"short");
  EXPECT_DOUBLE_EQ(tv.view()->frame.height, 200);
  EXPECT_DOUBLE_EQ(scroll->scroll.content_offset.y, 0);
  // Switched off, the height stays where it is.
  tv.settings().vertically_resizable = false;
  tv.insert_text(many);
  EXPECT_DOUBLE_EQ(tv.view()->frame.height, 200);
}

TEST_F(Editor, OnlyTheSwallowedKeysOwnTextIsDropped) {
  // A monitor that swallows Escape and Command-V, as the sticker's key handling does.
  app.add_local_monitor(event_mask(EventType::KeyDown), [](const Event& e) -> std::optional<Event> {
    if (e.key_code == keycode::ESCAPE || e.key_code == keycode::V) return std::nullopt;
    return e;
  });
  auto swallow = [&](uint16_t code, const char* chars) {
    app.send_event(Event::key_event(EventType::KeyDown, {}, 0, 0, win.get(), chars, chars, false, code));
  };
  // Escape swallowed, then a composition and its commit: the commit is typed.
  swallow(keycode::ESCAPE, "\x1b");
  compose("ni", 2);
  app.send_event(Event::text_input(win.get(), "你", true));
  EXPECT_EQ(text(), "你");
  // A commit right after a swallowed key, with no composition shown, is typed too.
  swallow(keycode::ESCAPE, "");
  app.send_event(Event::text_input(win.get(), "好", true));
  EXPECT_EQ(text(), "你好");
  // The key's own text, right after it, goes with it.
  swallow(keycode::V, "v");
  type("v");
  EXPECT_EQ(text(), "你好");
  // Text after another event in between is not the key's.
  swallow(keycode::V, "");
  app.send_event(Event::key_event(EventType::KeyUp, {}, 0, 0, win.get(), "", "", false, keycode::V));
  type("w");
  EXPECT_EQ(text(), "你好w");

  // A key swallowed in one window never costs another window its text.
  WindowPtr other = make_window("bkl-sticky-n2", Rect{500, 100, 300, 400});
  app.add_window(other);
  TextView tv2{fixed_font_provider(), Rect{0, 0, 300, 400}};
  tv2.set_notification_center(center);
  add_subview(*other->content_view, tv2.view());
  ASSERT_TRUE(make_first_responder(*other, tv2.view().get()));
  swallow(keycode::ESCAPE, "");
  app.send_event(Event::text_input(other.get(), "x", false));
  EXPECT_EQ(tv2.storage().attributed().utf8(), "x");
}

TEST_F(Editor, UndoAndRedoWaitWhileComposing) {
  type("hello ");
  tv.set_selected_range(Range{6, 0});  // a new undo step
  type("abc");
  EXPECT_EQ(text(), "hello abc");
  tv.undo();
  EXPECT_EQ(text(), "hello ");
  tv.set_selected_range(Range{0, 0});
  compose("zz", 2);
  // Neither undo nor redo may run against the composition's offsets.
  key(keycode::Z, MOD_COMMAND | MOD_SHIFT);
  tv.redo();
  tv.undo();
  EXPECT_EQ(text(), "zzhello ");
  EXPECT_TRUE(tv.has_marked_text());
  app.send_event(Event::text_input(win.get(), "字", true));
  EXPECT_EQ(text(), "字hello ");
  // The commit is one undo step, and it replaced the redo history.
  EXPECT_FALSE(tv.undo_manager()->can_redo());
  tv.undo();
  EXPECT_EQ(text(), "hello ");
  tv.undo();
  EXPECT_EQ(text(), "");
}

TEST_F(Editor, TheInputMethodCaretIsCountedInCodePointsByTheToolkit) {
  type("ab");
  // The toolkit reports "😀ni" with the caret after "😀n": two code points, three UTF-16 units.
  app.send_event(Event::text_editing(win.get(), "😀ni", 2, 0));
  EXPECT_EQ(tv.marked_range(), (Range{2, 4}));
  EXPECT_EQ(tv.selected_range(), (Range{5, 0}));
  // A selected clause: from the start, two code points.
  app.send_event(Event::text_editing(win.get(), "😀ni", 0, 2));
  EXPECT_EQ(tv.selected_range(), (Range{2, 3}));
  // Positions past the end of the composition stop at its end.
  app.send_event(Event::text_editing(win.get(), "😀", 5, 3));
  EXPECT_EQ(tv.selected_range(), (Range{4, 0}));
  app.send_event(Event::text_input(win.get(), "😀", true));
  EXPECT_EQ(text(), "ab😀");
  EXPECT_EQ(tv.selected_range(), (Range{4, 0}));
}

TEST_F(Editor, RestylingAfterEachKeystrokeKeepsTypingOneSmallUndoStep) {
  std::string note;
  for (int i = 0; i < 1000; ++i) note += "Line " + std::to_string(i) + " of the note\n";
  const AttributedString original = AttributedString::from_utf8(note, body());
  tv.set_attributed_string(original);
  const size_t at = note.find("Line 500") + 4;
  tv.set_selected_range(Range{at, 0});
  for (int k = 0; k < 200; ++k) {
    type(k % 10 == 9 ? " " : "x");
    // The editor's restyle after the keystroke, straight on the storage: the whole note set to
    // what it already is, and the edited paragraph's style token rewritten.
    TextStorage& st = tv.storage();
    st.add_attributes(Range{0, st.length()}, body());
    const size_t caret = tv.selected_range().location;
    size_t p0 = caret;
    while (p0 > 0 && st.string()[p0 - 1] != u'\n') --p0;
    const size_t p1 = st.string().find(u'\n', caret);
    st.add_attribute(Range{p0, p1 - p0}, "bkl-md", std::string(k % 2 ? "a" : "b"));
    app.send_event(Event::key_event(EventType::KeyUp, {}, 0, 0, win.get(), "", "", false, keycode::X));
  }
  // The record keeps the edited paragraph's old text, not the note.
  EXPECT_LT(tv.newest_undo_record_units(), 100u);
  // One undo step takes back all the typing and the restyles with it.
  tv.undo();
  EXPECT_TRUE(tv.storage().attributed() == original);
  EXPECT_EQ(tv.selected_range(), (Range{at, 0}));
  EXPECT_FALSE(tv.undo_manager()->can_undo());
  tv.redo();
  EXPECT_EQ(tv.storage().length(), original.length() + 200);
}

TEST_F(Editor, StorageEditsThatChangeNothingRecordNothing) {
  tv.set_attributed_string(AttributedString::from_utf8("one two", body()));
  std::vector<EditInfo> seen;
  tv.storage().add_edit_observer([&](const EditInfo& e) { seen.push_back(e); });
  TextStorage& st = tv.storage();
  // Each case changes nothing: no edit is reported and no undo appears.
  st.add_attributes(Range{0, 7}, body());
  st.set_attributes(Range{2, 3}, body());
  st.remove_attribute(Range{0, 7}, "absent");
  st.replace_chars(Range{4, 3}, u"two");
  st.replace(Range{0, 7}, AttributedString::from_utf8("one two", body()));
  EXPECT_TRUE(seen.empty());
  // A rewrite of the whole text that changes one word is an edit of that word.
  st.replace(Range{0, 7}, AttributedString::from_utf8("one TWO", body()));
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].edited_range, (Range{4, 3}));
  st.add_attribute(Range{0, 7}, "k", std::string("v"));
  st.add_attribute(Range{0, 7}, "k", std::string("v"));
  EXPECT_EQ(seen.size(), 2u);
}

TEST_F(Editor, UndoRestoresTheTextAfterTypingMixedWithDirectRepairs) {
  tv.set_attributed_string(AttributedString::from_utf8("alpha beta\ngamma delta\n\nepsilon", body()));
  uint32_t seed = 11;
  auto next = [&](uint32_t bound) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % bound;
  };
  const char* typed[] = {"x", " ", "\n", "字", "😀"};
  for (int round = 0; round < 150; ++round) {
    const size_t len = tv.storage().length();
    size_t caret = next(static_cast<uint32_t>(len + 1));
    while (caret < len && utf16::is_low_surrogate(tv.storage().string()[caret])) ++caret;
    tv.set_selected_range(Range{caret, 0});
    const AttributedString before = tv.storage().attributed();
    const int keys = 1 + static_cast<int>(next(5));
    for (int k = 0; k < keys; ++k) {
      type(typed[next(5)]);
      // A repair on the storage, anywhere: an attribute change or a small rewrite.
      TextStorage& st = tv.storage();
      const size_t n = st.length();
      size_t a = next(static_cast<uint32_t>(n + 1));
      size_t b = std::min<size_t>(n, a + next(6));
      while (a > 0 && a < n && utf16::is_low_surrogate(st.string()[a])) --a;
      while (b < n && utf16::is_low_surrogate(st.string()[b])) ++b;
      if (next(2)) {
        st.add_attribute(Range{a, b - a}, "bkl-md", std::string(next(2) ? "bold" : "em"));
      } else {
        st.replace_chars(Range{a, b - a}, next(2) ? u"• " : u"");
      }
      app.send_event(Event::key_event(EventType::KeyUp, {}, 0, 0, win.get(), "", "", false, keycode::X));
    }
    const AttributedString after = tv.storage().attributed();
    tv.undo();
    ASSERT_TRUE(tv.storage().attributed() == before) << "round " << round << ": " << text();
    tv.redo();
    ASSERT_TRUE(tv.storage().attributed() == after) << "round " << round << ": " << text();
  }
}

// A click on the window's toolkit side (a sticker's bar, its grip) while the text is being edited
// leaves the keys with the text: the letters typed next go on into it. Once the text no longer
// takes letters, such a click moves the keys to the toolkit, as it always did.
TEST(TextViewKeys, AClickTheToolkitTakesLeavesTheKeysWithATextBeingEdited) {
  Application app;
  auto w = make_window("bkl-sticky-1", Rect{0, 0, 300, 400});
  app.add_window(w);
  app.make_key_and_order_front(*w);
  std::vector<std::string> toolkit;
  w->toolkit_sink = [&](const Event& e) { toolkit.push_back(std::to_string(static_cast<int>(e.type))); };
  TextView tv(fixed_font_provider(), Rect{0, 100, 300, 200});
  add_subview(*w->content_view, tv.view());
  ASSERT_TRUE(make_first_responder(*w, tv.view().get()));
  tv.set_editable(true);
  // Below the text view (window y counts up from the bottom here: 20 is under it).
  const Point bar{150, 20};
  app.send_event(Event::mouse_event(EventType::LeftMouseDown, bar, 0, w.get(), 1));
  app.send_event(Event::mouse_event(EventType::LeftMouseUp, bar, 0, w.get(), 1));
  EXPECT_EQ(w->first_responder, tv.view().get());
  app.send_event(Event::key_event(EventType::KeyDown, {}, 0, 0, nullptr, "a", "a", false, keycode::A));
  EXPECT_EQ(toolkit, (std::vector<std::string>{"0", "1"})) << "the click reaches the toolkit, the key does not";

  tv.set_editable(false);
  app.send_event(Event::mouse_event(EventType::LeftMouseDown, bar, 0, w.get(), 1));
  EXPECT_EQ(w->first_responder, w->content_view.get());
}

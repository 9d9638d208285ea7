// The typing pause, leaving editing, closing and poisoning, driven through a live session in a
// headless window with a manual clock.
#include <gtest/gtest.h>

#include "session_rig.hpp"

namespace bkl_platform_mac::ntv::session::test {
namespace {

using testing::HasSubstr;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

std::vector<NtvEvent> without_heights(std::vector<NtvEvent> evs) {
  std::erase_if(evs, [](const NtvEvent& e) { return e.as<NtvEvent::HeightChanged>() != nullptr; });
  return evs;
}

NtvEvent focus(const std::string& id, bool f) { return NtvEvent{NtvEvent::FocusChanged{id, f}}; }
NtvEvent body(const std::string& id, const std::string& md) { return NtvEvent{NtvEvent::BodyChanged{id, md}}; }

TEST(SessionPause, OneBodyChangedFollowsTheLastDrainedChange) {
  Rig rig;
  EditorHandle h = rig.attach("p1", "abc");
  ASSERT_TRUE(h.enter_edit(test_theme()));
  rig.events();

  type_at(h, 3, u"d");
  h.pump();  // drains the change at t = 0
  rig.advance_ms(300);
  type_at(h, 4, u"e");
  h.pump();  // drained again at 300: the pause starts over
  rig.advance_ms(399);
  h.pump();
  EXPECT_TRUE(rig.bodies().empty());
  rig.advance_ms(1);
  h.pump();
  EXPECT_EQ(rig.bodies(), std::vector<std::string>{"abcde"});
  rig.advance_ms(1000);
  h.pump();
  EXPECT_TRUE(rig.bodies().empty());
}

// Steady typing (a key every 150 ms) never pauses for 400 ms; its text still goes out within the
// ceiling from its first unsent change, again and again while the typing goes on, and the last
// keys follow the pause as before.
TEST(SessionPause, SteadyTypingIsFlushedWithinTheCeiling) {
  Rig rig;
  EditorHandle h = rig.attach("p3", "");
  ASSERT_TRUE(h.enter_edit(test_theme()));
  rig.events();

  constexpr int STEP_MS = 150;
  // A note typed into reaches its file at least every 2 s from its first unsent change; the
  // write after the flush takes its share of that.
  constexpr int64_t BOUND_MS = 2000 - 2 * STEP_MS;
  std::string typed;
  std::optional<int64_t> unsent_since;
  int64_t t = 0;
  size_t flushes = 0;
  for (int key = 0; key < 40; ++key) {
    const char c = char('a' + key % 26);
    type_at(h, typed.size(), std::u16string(1, char16_t(c)));
    typed += c;
    h.pump();
    if (!unsent_since) unsent_since = t;
    for (const auto& b : rig.bodies()) {
      EXPECT_TRUE(typed.starts_with(b)) << b;
      EXPECT_LE(t - *unsent_since, BOUND_MS) << "at " << t << " ms";
      unsent_since = b == typed ? std::nullopt : std::optional<int64_t>(t);
      ++flushes;
    }
    EXPECT_LE(t - unsent_since.value_or(t), BOUND_MS) << "nothing sent since " << *unsent_since;
    rig.advance_ms(STEP_MS);
    t += STEP_MS;
  }
  EXPECT_GE(flushes, size_t(3));
  rig.advance_ms(400);
  h.pump();
  EXPECT_EQ(rig.bodies(), std::vector<std::string>{typed});
}

TEST(SessionPause, ACompositionInProgressHoldsThePauseFlush) {
  Rig rig;
  EditorHandle h = rig.attach("p2", "ab");
  ASSERT_TRUE(h.enter_edit(test_theme()));
  type_at(h, 2, u"c");
  h.pump();
  h.with_session([](EditorSession& s) { s.text_view->set_marked_text(u"ni", bkl_sys::Range{2, 0}); });
  h.pump();
  rig.advance_ms(2000);
  h.pump();
  EXPECT_TRUE(rig.bodies().empty());
  // Closing commits the composition first, so the half-typed word is delivered as typed.
  h.close_flush();
  EXPECT_EQ(rig.bodies(), std::vector<std::string>{"abcni"});
}

TEST(SessionModes, LeavingEditingSendsTheBodyOnlyWhenItChanged) {
  Rig rig;
  EditorHandle h = rig.attach("m1", "# Title\n\n- a");
  ASSERT_TRUE(h.enter_edit(test_theme()));
  ASSERT_TRUE(h.exit_edit_and_flush(test_theme()));
  EXPECT_EQ(without_heights(rig.events()), (std::vector<NtvEvent>{focus("m1", true), focus("m1", false)}));

  ASSERT_TRUE(h.enter_edit(test_theme()));
  type_at(h, 0, u"X");
  ASSERT_TRUE(h.exit_edit_and_flush(test_theme()));
  EXPECT_EQ(without_heights(rig.events()),
            (std::vector<NtvEvent>{focus("m1", true), body("m1", "# XTitle\n\n- a"), focus("m1", false)}));
  EXPECT_TRUE(h.state().is_preview());
}

// A body rewritten outside while the sticker is in editing mode: an idle editor shows it at
// once, keeps showing it after editing ends, and the next keystroke builds on it; an editor with
// typing not yet sent keeps its own text, which its next flush sends.
TEST(SessionModes, OutsideTextReachesAnIdleEditorAndNeverComesBackStale) {
  Rig rig;
  EditorHandle h = rig.attach("m5", "old text");
  ASSERT_TRUE(h.enter_edit(test_theme()));
  type_at(h, 8, u"!");
  h.pump();
  rig.advance_ms(500);
  h.pump();
  EXPECT_EQ(rig.bodies(), (std::vector<std::string>{"old text!"}));
  // Idle now: the outside change shows at once, caret kept where it fits.
  EXPECT_EQ(h.take_outside_md("new text from outside", test_theme()), OutsideText::Shown);
  EXPECT_EQ(text_of(h), "new text from outside");
  EXPECT_TRUE(h.state().is_editing());
  EXPECT_EQ(h.take_outside_md("new text from outside", test_theme()), OutsideText::Same);
  ASSERT_TRUE(h.exit_edit_and_flush(test_theme()));
  EXPECT_EQ(text_of(h), "new text from outside");
  EXPECT_TRUE(rig.bodies().empty());
  ASSERT_TRUE(h.enter_edit(test_theme()));
  type_at(h, 0, u"X");
  h.pump();
  rig.advance_ms(500);
  h.pump();
  EXPECT_EQ(rig.bodies(), (std::vector<std::string>{"Xnew text from outside"}));

  // Typing not yet sent: the editor's text stays and wins at the next flush.
  type_at(h, 1, u"Y");
  EXPECT_EQ(h.take_outside_md("third outside", test_theme()), OutsideText::KeptOwn);
  h.pump();
  // The same outside text again: already kept once.
  EXPECT_EQ(h.take_outside_md("third outside", test_theme()), OutsideText::Same);
  EXPECT_EQ(text_of(h), "XYnew text from outside");
  rig.advance_ms(500);
  h.pump();
  EXPECT_EQ(rig.bodies(), (std::vector<std::string>{"XYnew text from outside"}));
  // A composition in progress is unsent text too.
  h.with_session([](EditorSession& s) { s.text_view->set_marked_text(u"ni", bkl_sys::Range{2, 0}); });
  EXPECT_EQ(h.take_outside_md("fourth", test_theme()), OutsideText::KeptOwn);

  // In preview the outside text is simply shown.
  ASSERT_TRUE(h.exit_edit_and_flush(test_theme()));
  (void)rig.events();
  EXPECT_EQ(h.take_outside_md("fifth", test_theme()), OutsideText::Shown);
  EXPECT_EQ(text_of(h), "fifth");
  EXPECT_TRUE(rig.bodies().empty());
}

// The body comes back as the file held it: its blank lines kept (they part paragraphs for every
// other Markdown reader), a line as the file wrote it ("* item" stays, it is not rewritten as
// "- item").
TEST(SessionModes, MarkdownRoundTripKeepsBlankLinesAndLinesAsWritten) {
  Rig rig;
  EditorHandle h = rig.attach("m2", "* item\n\n\ntext");
  EXPECT_EQ(h.with_session([](EditorSession& s) { return s.read_md(); }), "* item\n\n\ntext");
  // Entering editing adopts the text as read, so only a real edit is sent later.
  ASSERT_TRUE(h.enter_edit(test_theme()));
  ASSERT_TRUE(h.exit_edit_and_flush(test_theme()));
  EXPECT_TRUE(rig.bodies().empty());
}

// Lines of a file written elsewhere that the user does not touch are written back as they were
// read when another line is edited, whatever the writer's own form of them would be: "***~~~~"
// (shown as "***") became a rule, "***** |中```" a list item "- |中```".
TEST(SessionModes, LinesNotEditedAreWrittenBackAsTheyWereRead) {
  const std::vector<std::string> untouched = {
      "***~~~~", "***** |中```", "* star item", "  - indented item", "+ plus", "- [X] upper box", "1) one",
      "#no heading", "##  two spaces", "> quoted  ", "*a **b** c*", "`code` and ~~gone~~", "***", "* * *",
      "![a](assets/p.png)", "1.5 kg of *flour", "<b>html</b>", "tab\tinside",
  };
  for (const std::string& line : untouched) {
    SCOPED_TRACE(line);
    Rig rig;
    EditorHandle h = rig.attach("keep", "edited\n" + line + "\nlast line");
    ASSERT_TRUE(h.enter_edit(test_theme()));
    type_at(h, 6, u"!");
    h.pump();
    EXPECT_EQ(md_of(h), "edited!\n" + line + "\nlast line");
    h.close_teardown();
  }
}

// A list item of a file written elsewhere that the user edits keeps the form it was read with:
// its bullet character, its indentation (its nesting in other Markdown readers) and a number
// style the reader takes as text ("* star item" was written "- star Xitem", "  - nested item"
// lost its indent). A marker the user changes is written in the writer's own form.
TEST(SessionModes, AnEditedListItemKeepsItsForm) {
  struct Case {
    std::string line;
    std::string want;
    // A toolbar command over the line, BackSpace at its text's start, or a flip of its box
    // ("" types "X" before "item" only).
    std::string_view then{};
  };
  const std::vector<Case> cases = {
      {"* star item", "* star Xitem"},
      {"  - nested item", "  - nested Xitem"},
      {"    * deeper item", "    * deeper Xitem"},
      {"\t- tabbed item", "\t- tabbed Xitem"},
      {"* [ ] star task item", "* [ ] star task Xitem"},
      {"  - [x] done item", "  - [x] done Xitem"},
      {"  3. third item", "  3. third Xitem"},
      {"1) paren item", "1) paren Xitem"},
      {"+ plus item", "+ plus Xitem"},
      {"* [ ] flipped item", "* [x] flipped Xitem", "flip"},
      {"* star item", "- [ ] star Xitem", "ck"},
      {"  * star item", "star Xitem", "ul"},
      {"  * star item", "star Xitem", "backspace"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line + " " + std::string(c.then));
    Rig rig;
    EditorHandle h = rig.attach("form", "first\n" + c.line + "\nlast line");
    ASSERT_TRUE(h.enter_edit(test_theme()));
    const auto at = [&](std::u16string_view what) {
      return h.with_session([&](EditorSession& s) { return s.text_view->storage().string().find(what); });
    };
    type_at(h, at(u"item"), u"X");
    h.pump();
    const size_t edited = at(u"Xitem");
    if (c.then == "flip") {
      ASSERT_TRUE(h.with_session([](EditorSession& s) { return s.flip_local(0); }));
    } else if (c.then == "ck" || c.then == "ul") {
      h.with_session([&](EditorSession& s) {
        s.text_view->set_selected_range(bkl_sys::Range{edited, 0});
        (void)s.toolbar_cmd(c.then);
      });
    } else if (c.then == "backspace") {
      // The caret put at the line's start rests past the marker; BackSpace there ends the item.
      h.with_session([&](EditorSession& s) {
        s.text_view->set_selected_range(bkl_sys::Range{s.text_view->storage().string().find(u'\n') + 1, 0});
        if (!s.backspace_outdent_arm()) s.text_view->delete_backward();
      });
    }
    h.pump();
    EXPECT_EQ(md_of(h), "first\n" + c.want + "\nlast line");
    h.close_teardown();
  }
}

TEST(SessionClose, ClosedSessionsTakeNoMoreTextAndAreReplacedOnAttach) {
  Rig rig;
  EditorHandle h = rig.attach("c1", "abc");
  ASSERT_TRUE(h.enter_edit(test_theme()));
  type_at(h, 3, u"d");
  h.close_flush();
  EXPECT_EQ(rig.bodies(), std::vector<std::string>{"abcd"});
  EXPECT_FALSE(h.with_session([](EditorSession& s) { return s.text_view->is_editable(); }));

  // Re-entering is refused before the view is made editable again.
  EXPECT_EQ(h.enter_edit(test_theme()), EditorStatus(std::unexpected(EditorError::not_ready())));
  EXPECT_FALSE(h.with_session([](EditorSession& s) { return s.text_view->is_editable(); }));
  EXPECT_EQ(h.set_md("x", test_theme()), EditorStatus(std::unexpected(EditorError::not_ready())));

  // The sticker floated again gets a working editor, not the closed one.
  CaptureStderr();
  auto again = rig.host.attach(rig.window("c1"), "c1", "fresh", test_theme(), rig.channel.first, nullptr, "");
  EXPECT_THAT(GetCapturedStderr(), HasSubstr("[ntv] attach self-heal (closed handle replaced) c1\n"));
  ASSERT_TRUE(again);
  EXPECT_FALSE(again->same_as(h));
  EXPECT_EQ(text_of(*again), "fresh");
  EXPECT_EQ(live::live_lookup("c1"), again->cell());
  ASSERT_TRUE(again->enter_edit(test_theme()));
}

// A session that fails sends the text it holds (typing inside the pause included) and says that
// it failed, once; frozen, it never sends again, whatever flushes or failures follow.
TEST(SessionPoison, APoisonedSessionSendsItsTextOnceAndNeverAgain) {
  Rig rig;
  EditorHandle h = rig.attach("x1", "abc");
  ASSERT_TRUE(h.enter_edit(test_theme()));
  type_at(h, 3, u"d");
  h.pump();
  (void)rig.events();
  CaptureStderr();
  h.with_session([](EditorSession& s) { s.poison("flip_local", nullptr); });
  EXPECT_EQ(GetCapturedStderr(), "[ntv] TICK-EXC flip_local poisoned, frozen x1: nil exception\n");
  EXPECT_EQ(rig.events(), (std::vector<NtvEvent>{NtvEvent{NtvEvent::BodyChanged{"x1", "abcd"}},
                                                 NtvEvent{NtvEvent::EditorFailed{"x1", true}}}));
  rig.advance_ms(1000);
  h.pump();
  h.flush();
  EXPECT_TRUE(h.with_session([](EditorSession& s) { return s.flush_sync(); }).empty());
  h.close_flush();
  CaptureStderr();
  h.with_session([](EditorSession& s) { s.poison("undo_dispatch", nullptr); });
  (void)GetCapturedStderr();
  EXPECT_TRUE(rig.events().empty());
  EXPECT_FALSE(h.with_session([](EditorSession& s) { return s.core.closed || s.text_view->is_editable(); }));
  const auto expected = EditorStatus(std::unexpected(EditorError::poisoned(
      state::PoisonReason{state::PoisonReason::ObjcException{"flip_local"}})));
  EXPECT_EQ(h.set_md("x", test_theme()), expected);
  EXPECT_EQ(h.set_bounds_px(0, 0, 10, 10), expected);
}

}  // namespace
}  // namespace bkl_platform_mac::ntv::session::test

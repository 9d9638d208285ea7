// Editing operations of a live session: list continuation, image insertion, arrows, copy,
// toolbar commands, the task flip and guarded undo.
#include <gtest/gtest.h>

#include <functional>

#include "bkl_platform_mac/ntv/menu_undo.hpp"
#include "bkl_platform_mac/ntv/session/render.hpp"
#include "session_rig.hpp"

namespace bkl_platform_mac::ntv::session::test {
namespace {

using testing::HasSubstr;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

bkl_sys::Range selection(const EditorHandle& h) {
  return h.with_session([](EditorSession& s) { return s.text_view->selected_range(); });
}
void select(const EditorHandle& h, size_t loc, size_t len) {
  h.with_session([&](EditorSession& s) { s.text_view->set_selected_range(bkl_sys::Range{loc, len}); });
}
// Enter at the end of a list item continues the list with an item of the same kind.
TEST(SessionRepairs, EnterContinuesListsWithTheItemsKind) {
  struct Row {
    std::string md;
    std::string typed_text;  // the text after Enter and the pump
  };
  const std::vector<Row> rows = {
      {"- [x] done", "\xEF\xBF\xBC" "done\n\xEF\xBF\xBC"},
      {"- [ ] todo", "\xEF\xBF\xBC" "todo\n\xEF\xBF\xBC"},
      {"1. one", "1. one\n2. "},
      {"- item", "\xE2\x80\xA2 item\n\xE2\x80\xA2 "},
  };
  for (const auto& r : rows) {
    Rig rig;
    EditorHandle h = rig.attach("l1", r.md);
    ASSERT_TRUE(h.enter_edit(test_theme()));
    const size_t end = h.with_session([](EditorSession& s) { return s.text_view->storage().length(); });
    type_at(h, end, u"\n");
    h.pump();
    EXPECT_EQ(text_of(h), r.typed_text) << r.md;
    EXPECT_EQ(selection(h), (bkl_sys::Range{u16(r.typed_text).size(), 0})) << r.md;
  }
  // A checked item continues checked: the new item is a checked task.
  Rig rig;
  EditorHandle h = rig.attach("l2", "- [x] done");
  ASSERT_TRUE(h.enter_edit(test_theme()));
  type_at(h, 5, u"\n");
  h.pump();
  type_at(h, 7, u"next");
  EXPECT_EQ(md_of(h), "- [x] done\n- [x] next");
  // Enter in the middle of an item continues nothing; the text after it keeps the item's kind,
  // so the marker restoration makes it an item of its own.
  type_at(h, 2, u"\n");
  h.pump();
  EXPECT_EQ(md_of(h), "- [x] d\n- [x] one\n- [x] next");
}

TEST(SessionInsert, ImagePastedMidLineIsOneUndoStep) {
  Rig rig;
  EditorHandle h = rig.attach("i1", "abcdef");
  ASSERT_TRUE(h.enter_edit(test_theme()));
  select(h, 3, 0);
  h.with_session([](EditorSession& s) { s.insert_image_fragment("assets/p.png"); });
  EXPECT_EQ(text_of(h), "abc\n\xEF\xBF\xBC\ndef");
  EXPECT_EQ(selection(h), (bkl_sys::Range{6, 0}));
  EXPECT_EQ(md_of(h), "abc\n![](assets/p.png)\ndef");
  ASSERT_TRUE(h.with_session([](EditorSession& s) { return s.toolbar_cmd("undo"); }));
  EXPECT_EQ(text_of(h), "abcdef");

  // At the start of a line no line feed goes before the image.
  select(h, 0, 0);
  h.with_session([](EditorSession& s) { s.insert_image_fragment("assets/q.png"); });
  EXPECT_EQ(text_of(h), "\xEF\xBF\xBC\nabcdef");
}

TEST(SessionKeys, ArrowsStepOverRunsOfObjects) {
  Rig rig;
  EditorHandle h = rig.attach("k1", "x");
  ASSERT_TRUE(h.enter_edit(test_theme()));
  h.with_session([](EditorSession& s) {
    s.text_view->set_attributed_string(bkl_sys::AttributedString(u"a\uFFFC\uFFFCb"));
  });
  select(h, 1, 0);
  EXPECT_TRUE(h.with_session([](EditorSession& s) { return s.arrow_skip_arm(true); }));
  EXPECT_EQ(selection(h), (bkl_sys::Range{3, 0}));
  EXPECT_FALSE(h.with_session([](EditorSession& s) { return s.arrow_skip_arm(true); }));
  EXPECT_TRUE(h.with_session([](EditorSession& s) { return s.arrow_skip_arm(false); }));
  EXPECT_EQ(selection(h), (bkl_sys::Range{1, 0}));
  select(h, 1, 1);
  EXPECT_FALSE(h.with_session([](EditorSession& s) { return s.arrow_skip_arm(true); }));
}

// Copy takes what is selected, not the whole paragraph around it.
TEST(SessionCopy, SelectionMarkdownCutsBlocksAtTheSelection) {
  Rig rig;
  EditorHandle h = rig.attach("c1", "# Title\n- [ ] task one\nplain **bold** end");
  ASSERT_TRUE(h.enter_edit(test_theme()));
  const std::string text = text_of(h);
  ASSERT_EQ(text, "Title\n\xEF\xBF\xBCtask one\nplain bold end");
  struct Row {
    size_t loc, len;
    std::optional<std::string> md;
  };
  const std::vector<Row> rows = {
      {0, 2, "# Ti"},                       // from the heading's start: still a heading
      {1, 2, "it"},                         // inside: plain text
      {6, 5, "- [ ] task"},                 // the task from its box
      {8, 3, "ask"},
      {3, 6, "le\n- [ ] ta"},                // across two blocks
      {22, 6, "**bold** e"},                // the inline style goes with the text
      {4, 0, std::nullopt},                 // a caret copies nothing
  };
  for (const auto& r : rows) {
    select(h, r.loc, r.len);
    EXPECT_EQ(h.with_session([](EditorSession& s) { return s.selection_md(); }), r.md) << r.loc << "+" << r.len;
  }
}

TEST(SessionCopy, ClipboardOutputReplacesWhateverWasThere) {
  Rig rig;
  EditorHandle h = rig.attach("c2", "x");
  rig.pasteboard.set_string("stale", "public.html");
  h.with_session([](EditorSession& s) { s.clipboard_md_output("# md"); });
  EXPECT_FALSE(rig.pasteboard.string_for_type("public.html"));
  EXPECT_EQ(rig.pasteboard.string_for_type(bkl_sys::PASTEBOARD_TYPE_STRING), "# md");
  EXPECT_EQ(rig.pasteboard.string_for_type("com.corvalt.bkl.md"), "# md");
  EXPECT_EQ(rig.pasteboard.string_for_type("com.corvalt.bkl.md.src"), "c2");
}

TEST(SessionToolbar, StyleAtACaretChangesOnlyTheTypingStyle) {
  Rig rig;
  EditorHandle h = rig.attach("t1", "hello");
  ASSERT_TRUE(h.enter_edit(test_theme()));
  select(h, 2, 0);
  auto style_token = [&] {
    return h.with_session([](EditorSession& s) { return s.text_view->typing_attributes().get_string("bkl-md"); });
  };
  ASSERT_TRUE(h.with_session([](EditorSession& s) { return s.toolbar_cmd("bold"); }));
  EXPECT_EQ(style_token(), "bold");
  EXPECT_EQ(text_of(h), "hello");
  ASSERT_TRUE(h.with_session([](EditorSession& s) { return s.toolbar_cmd("bold"); }));
  EXPECT_EQ(style_token(), std::nullopt);
  ASSERT_TRUE(h.with_session([](EditorSession& s) { return s.toolbar_cmd("bold"); }));
  h.with_session([](EditorSession& s) { s.text_view->insert_text(u"X"); });
  EXPECT_EQ(md_of(h), "he**X**llo");
}

TEST(SessionToolbar, StyleOverASelectionIsSentAfterThePause) {
  Rig rig;
  EditorHandle h = rig.attach("t2", "hello world");
  ASSERT_TRUE(h.enter_edit(test_theme()));
  rig.events();
  select(h, 6, 5);
  ASSERT_TRUE(h.with_session([](EditorSession& s) { return s.toolbar_cmd("bold"); }));
  EXPECT_EQ(selection(h), (bkl_sys::Range{6, 5}));
  h.pump();
  EXPECT_TRUE(rig.bodies().empty());
  rig.advance_ms(400);
  h.pump();
  EXPECT_EQ(rig.bodies(), std::vector<std::string>{"hello **world**"});
  // One undo restores the text before the command.
  ASSERT_TRUE(h.with_session([](EditorSession& s) { return s.toolbar_cmd("undo"); }));
  EXPECT_EQ(md_of(h), "hello world");
}

TEST(SessionToolbar, CommandsNeedEditingAndLeaveCodeUnstyled) {
  Rig rig;
  EditorHandle h = rig.attach("t3", "```\nlet x\n```");
  EXPECT_EQ(h.with_session([](EditorSession& s) { return s.toolbar_cmd("undo"); }),
            EditorStatus(std::unexpected(EditorError::not_editing())));
  ASSERT_TRUE(h.enter_edit(test_theme()));
  select(h, 2, 0);
  const auto before = h.with_session([](EditorSession& s) { return s.text_view->typing_attributes(); });
  for (const char* cmd : {"bold", "italic", "strikeThrough", "code"}) {
    ASSERT_TRUE(h.with_session([&](EditorSession& s) { return s.toolbar_cmd(cmd); }));
    EXPECT_EQ(h.with_session([](EditorSession& s) { return s.text_view->typing_attributes(); }), before) << cmd;
  }
  select(h, 0, 5);
  ASSERT_TRUE(h.with_session([](EditorSession& s) { return s.toolbar_cmd("bold"); }));
  EXPECT_EQ(md_of(h), "```\nlet x\n```");
  // Commands the transform has nothing to do for change nothing and still succeed.
  ASSERT_TRUE(h.with_session([](EditorSession& s) { return s.toolbar_cmd("nonsense"); }));
}

TEST(SessionFlip, FlippingABoxWhileEditingIsSentAtOnce) {
  Rig rig;
  EditorHandle h = rig.attach("x1", "- [ ] a\n- [x] b");
  EXPECT_EQ(h.with_session([](EditorSession& s) { return s.flip_local(0); }),
            EditorStatus(std::unexpected(EditorError::not_editing())));
  ASSERT_TRUE(h.enter_edit(test_theme()));
  rig.events();
  ASSERT_TRUE(h.with_session([](EditorSession& s) { return s.flip_local(0); }));
  EXPECT_EQ(rig.bodies(), std::vector<std::string>{"- [x] a\n- [x] b"});
  EXPECT_EQ(h.with_session([](EditorSession& s) { return s.task_box_ranges(); }),
            (std::vector<bkl_sys::Range>{{0, 1}, {3, 1}}));
  h.pump();
  rig.advance_ms(500);
  h.pump();
  EXPECT_TRUE(rig.bodies().empty());
  // An index past the boxes changes nothing.
  ASSERT_TRUE(h.with_session([](EditorSession& s) { return s.flip_local(7); }));
  EXPECT_TRUE(rig.bodies().empty());
}

TEST(SessionUndo, AThrowingUndoPoisonsOnlyItsOwnSession) {
  Rig rig;
  EditorHandle bad = rig.attach("u1", "abc");
  EditorHandle good = rig.attach("u2", "xyz");
  ASSERT_TRUE(bad.enter_edit(test_theme()));
  ASSERT_TRUE(good.enter_edit(test_theme()));
  bad.with_session([](EditorSession& s) {
    auto* um = s.text_view->undo_manager();
    um->register_action([](bkl_sys::UndoManager&) { throw bkl_sys::KitException("NSRangeException", "boom"); });
    um->end_event();
  });
  CaptureStderr();
  ASSERT_TRUE(bad.with_session([](EditorSession& s) { return s.toolbar_cmd("undo"); }));
  const std::string err = GetCapturedStderr();
  EXPECT_THAT(err, HasSubstr("[ntv] GUARD-EXC ntv-toolbar undo-dispatch (objc unit catch → poison) u1: "
                             "NSRangeException: boom\n"));
  EXPECT_THAT(err, HasSubstr("[ntv] TICK-EXC undo_dispatch poisoned, frozen u1: nil exception\n"));
  const SessionState st = bad.state();
  ASSERT_TRUE(st.poisoned());
  EXPECT_EQ(state::display_text(EditorError::poisoned(*st.poisoned())), R"(poisoned: ObjcException { site: "undo_dispatch" })");

  type_at(good, 3, u"!");
  good.with_session([](EditorSession& s) { s.text_view->undo_manager()->end_event(); });
  EXPECT_EQ(text_of(good), "xyz!");
  // The Edit menu reaches the key sticker's editor.
  test_app().make_key_and_order_front(*good.with_session([](EditorSession& s) { return s.window; }));
  menu_undo_redo_dispatch(test_app(), false);
  EXPECT_EQ(text_of(good), "xyz");
  menu_undo_redo_dispatch(test_app(), true);
  EXPECT_EQ(text_of(good), "xyz!");
}

TEST(SessionUndo, MenuIgnoresWindowsThatAreNoStickers) {
  Rig rig;
  EditorHandle h = rig.attach("u3", "abc");
  ASSERT_TRUE(h.enter_edit(test_theme()));
  type_at(h, 3, u"!");
  h.with_session([](EditorSession& s) { s.text_view->undo_manager()->end_event(); });
  auto quick = bkl_sys::make_window("Quick Capture", bkl_sys::Rect{0, 0, 100, 100});
  test_app().add_window(quick);
  test_app().make_key_and_order_front(*quick);
  menu_undo_redo_dispatch(test_app(), false);
  EXPECT_EQ(text_of(h), "abc!");
  auto bare = bkl_sys::make_window("bkl-sticky-", bkl_sys::Rect{0, 0, 100, 100});
  test_app().add_window(bare);
  test_app().make_key_and_order_front(*bare);
  menu_undo_redo_dispatch(test_app(), false);
  EXPECT_EQ(text_of(h), "abc!");
  test_app().remove_window(*quick);
  test_app().remove_window(*bare);
}

// Undo and redo wait while an input method composes: the composed text is in the storage but in
// no undo record, so an undo then would put old text over the wrong places.
TEST(SessionUndo, EveryUndoPathWaitsForAComposition) {
  Rig rig;
  EditorHandle h = rig.attach("u4", "X");
  ASSERT_TRUE(h.enter_edit(test_theme()));
  test_app().make_key_and_order_front(*h.with_session([](EditorSession& s) { return s.window; }));
  type_at(h, 0, u"abc");
  h.with_session([](EditorSession& s) { s.text_view->undo_manager()->end_event(); });
  const std::vector<std::function<void()>> paths = {
      [&] { h.with_session([](EditorSession& s) { s.undo_dispatch_arm(false, "ntv-key-monitor"); }); },
      [&] { h.with_session([](EditorSession& s) { (void)s.toolbar_cmd("undo"); }); },
      [&] { menu_undo_redo_dispatch(test_app(), false); },
      [&] { menu_undo_redo_dispatch(test_app(), true); },
  };
  for (size_t i = 0; i < paths.size(); ++i) {
    h.with_session([](EditorSession& s) {
      s.text_view->set_selected_range(bkl_sys::Range{0, 0});
      s.text_view->set_marked_text(u"ni", bkl_sys::Range{2, 0});
    });
    ASSERT_EQ(text_of(h), "niabcX") << i;
    paths[i]();
    if (i == 1) {
      // The toolbar commits the composition before any command; undo then takes exactly it away.
      EXPECT_EQ(text_of(h), "abcX");
      continue;
    }
    EXPECT_EQ(text_of(h), "niabcX") << i;
    EXPECT_TRUE(h.with_session([](EditorSession& s) { return s.text_view->has_marked_text(); })) << i;
    h.with_session([](EditorSession& s) { s.text_view->set_marked_text(u"", bkl_sys::Range{0, 0}); });
    ASSERT_EQ(text_of(h), "abcX") << i;
  }
  EXPECT_FALSE(h.state().poisoned());
  // Once the composition is over, undo works again.
  h.with_session([](EditorSession& s) { s.undo_dispatch_arm(false, "ntv-key-monitor"); });
  EXPECT_EQ(text_of(h), "X");
}

}  // namespace
}  // namespace bkl_platform_mac::ntv::session::test

namespace bkl_platform_mac::ntv::session::test {
namespace {

// A note too large to edit is shown and never enters editing; one at the limit edits. A note
// that grows past the limit while edited keeps what was typed and is shown only once editing ends.
TEST(SessionModes, ANoteTooLargeToEditIsShownOnly) {
  const std::string line = "- [ ] a line of **text**\n";
  Rig rig;
  rig.kit.edit_max_bytes = 4 * line.size();
  rig.host = NtvHost::create(rig.kit);
  EditorHandle h = rig.attach("big", line + line + line + line + "x");
  EXPECT_TRUE(h.too_large());
  EXPECT_EQ(h.enter_edit(test_theme()), std::unexpected(EditorError::too_large()));
  EXPECT_TRUE(h.state().is_preview());
  EXPECT_EQ(state::display_text(EditorError::too_large()), "too large to edit");

  EditorHandle s = rig.attach("small", line + line + line + line);
  EXPECT_FALSE(s.too_large());
  ASSERT_TRUE(s.enter_edit(test_theme()));
  type_at(s, 1, u"more ");
  EXPECT_FALSE(s.state().is_preview());
  ASSERT_TRUE(s.exit_edit_and_flush(test_theme()));
  const std::vector<std::string> sent = rig.bodies();
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.back().rfind("- [ ] more a line", 0), 0u) << sent.back();
  EXPECT_TRUE(s.too_large());
  EXPECT_EQ(s.enter_edit(test_theme()), std::unexpected(EditorError::too_large()));
  h.close_teardown();
  s.close_teardown();
}

// Of a note of megabytes only its start is laid out and shown, whole lines of it: the layout of
// all of it held every window still for seconds. Nothing of it is sent back as a change.
TEST(SessionModes, OfANoteTooLargeToEditOnlyItsStartIsLaidOut) {
  const std::string line = "- [ ] a line of **text** in a very large note\n";
  std::string big;
  while (big.size() <= EDIT_MAX_BYTES) big += line;
  Rig rig;
  EditorHandle h = rig.attach("huge", big);
  ASSERT_TRUE(h.too_large());
  const auto shown = h.with_session([](EditorSession& s) { return s.text_view->storage().string(); });
  EXPECT_GT(shown.size(), SHOWN_MAX_BYTES / 2);
  EXPECT_LE(shown.size(), SHOWN_MAX_BYTES);
  EXPECT_EQ(shown.substr(1, 22), u"a line of text in a ve") << "the note's first line, after its task box";
  EXPECT_EQ(h.with_session([](EditorSession& s) { return s.core.flushed_md; }), big);
  EXPECT_FALSE(h.with_session([](EditorSession& s) { return s.has_unsent_text(); }));
  EXPECT_TRUE(rig.bodies().empty());
  h.close_teardown();
}

// The title counts with the text: a short text under a title that takes the note past the limit
// is shown only, and it edits again once the title is short.
TEST(SessionModes, ANoteWithATitleTooLargeToEditIsShownOnly) {
  Rig rig;
  rig.kit.edit_max_bytes = 100;
  rig.host = NtvHost::create(rig.kit);
  EditorHandle h = rig.attach("title", "short text");
  h.set_title_bytes(95);
  EXPECT_TRUE(h.too_large());
  EXPECT_EQ(h.enter_edit(test_theme()), std::unexpected(EditorError::too_large()));
  h.set_title_bytes(90);
  EXPECT_FALSE(h.too_large());
  EXPECT_TRUE(h.enter_edit(test_theme()));
  h.close_teardown();
}

}  // namespace
}  // namespace bkl_platform_mac::ntv::session::test

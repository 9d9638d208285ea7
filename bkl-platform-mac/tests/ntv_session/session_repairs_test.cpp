// The repairs the pump runs after each change, backspace outdent and the rule command.
#include <gtest/gtest.h>

#include "session_rig.hpp"

namespace bkl_platform_mac::ntv::session::test {
namespace {

using testing::HasSubstr;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

std::string md_of(const EditorHandle& h) {
  return h.with_session([](EditorSession& s) { return s.read_md(); });
}

TEST(SessionRepairs, ADeletedTaskBoxComesBackAtTheNextPump) {
  Rig rig;
  EditorHandle h = rig.attach("r1", "- [ ] milk\n- [x] eggs");
  ASSERT_TRUE(h.enter_edit(test_theme()));
  h.with_session([](EditorSession& s) {
    s.text_view->set_selected_range(bkl_sys::Range{0, 1});
    s.text_view->delete_backward();
  });
  h.pump();
  EXPECT_EQ(text_of(h), "\xEF\xBF\xBCmilk\n\xEF\xBF\xBC" "eggs");
  EXPECT_EQ(md_of(h), "- [ ] milk\n- [x] eggs");
  EXPECT_EQ(h.with_session([](EditorSession& s) { return s.check_ranges; }),
            (std::vector<bkl_sys::Range>{{0, 1}, {6, 1}}));
}

TEST(SessionRepairs, ALineAfterARuleIsBodyTextAndTheRepairIsNotUndone) {
  Rig rig;
  EditorHandle h = rig.attach("r2", "above\n\n---");
  ASSERT_TRUE(h.enter_edit(test_theme()));
  const size_t end = h.with_session([](EditorSession& s) { return s.text_view->storage().length(); });
  type_at(h, end, u"\n");
  const size_t depth = h.with_session([](EditorSession& s) {
    s.text_view->undo_manager()->end_event();
    return s.text_view->undo_manager()->undo_depth();
  });
  CaptureStderr();
  h.pump();
  EXPECT_THAT(GetCapturedStderr(), HasSubstr("[ntv] rule-inherit-fix APPLIED @" + std::to_string(end)));
  h.with_session([&](EditorSession& s) {
    EXPECT_EQ(s.text_view->storage().attributed().attribute("bkl-md-para", end).value_or(std::string()),
              bkl_sys::AttrValue(std::string("body")));
    EXPECT_EQ(s.text_view->typing_attributes().get_string("bkl-md-para"), "body");
    EXPECT_EQ(s.text_view->undo_manager()->undo_depth(), depth);
  });
  h.with_session([](EditorSession& s) { s.text_view->insert_text(u"below"); });
  EXPECT_EQ(md_of(h), "above\n---\nbelow");
}

TEST(SessionRepairs, BackspaceAfterAMarkerTurnsTheItemIntoBodyText) {
  Rig rig;
  EditorHandle h = rig.attach("r3", "- item");
  ASSERT_TRUE(h.enter_edit(test_theme()));
  h.with_session([](EditorSession& s) { s.text_view->set_selected_range(bkl_sys::Range{2, 0}); });
  EXPECT_TRUE(h.with_session([](EditorSession& s) { return s.backspace_outdent_arm(); }));
  EXPECT_EQ(md_of(h), "item");
  // Anywhere else the key is the text view's own.
  h.with_session([](EditorSession& s) { s.text_view->set_selected_range(bkl_sys::Range{2, 0}); });
  EXPECT_FALSE(h.with_session([](EditorSession& s) { return s.backspace_outdent_arm(); }));
}

TEST(SessionToolbar, RuleAfterTheLastParagraphLeavesTheCaretOnABodyLine) {
  Rig rig;
  EditorHandle h = rig.attach("r4", "first\n\nlast");
  ASSERT_TRUE(h.enter_edit(test_theme()));
  h.with_session([](EditorSession& s) { s.text_view->set_selected_range(bkl_sys::Range{8, 0}); });
  ASSERT_TRUE(h.with_session([](EditorSession& s) { return s.toolbar_cmd("hr"); }));
  h.with_session([](EditorSession& s) { s.text_view->insert_text(u"next"); });
  EXPECT_EQ(md_of(h), "first\nlast\n---\nnext");
}

TEST(SessionToolbar, RedoPrintsItsLineEvenWithNothingToRedo) {
  Rig rig;
  EditorHandle h = rig.attach("r5", "x");
  ASSERT_TRUE(h.enter_edit(test_theme()));
  CaptureStderr();
  ASSERT_TRUE(h.with_session([](EditorSession& s) { return s.toolbar_cmd("redo"); }));
  EXPECT_EQ(GetCapturedStderr(), "[ntv] tb redo r5\n");
}

TEST(SessionInsert, MarkdownFragmentsArriveRendered) {
  Rig rig;
  EditorHandle h = rig.attach("r6", "start");
  ASSERT_TRUE(h.enter_edit(test_theme()));
  h.with_session([](EditorSession& s) {
    s.text_view->set_selected_range(bkl_sys::Range{5, 0});
    s.insert_plain(u"\n");
    s.insert_md_fragment("- [x] **done**");
  });
  EXPECT_EQ(md_of(h), "start\n- [x] **done**");
}

}  // namespace
}  // namespace bkl_platform_mac::ntv::session::test

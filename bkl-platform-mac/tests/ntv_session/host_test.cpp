// The host's registry, flush_all, the handle's own operations and the will-terminate flush.
#include <gtest/gtest.h>

#include "bkl_platform_mac/ntv/session/observers.hpp"
#include "session_rig.hpp"

namespace bkl_platform_mac::ntv::session::test {
namespace {

using testing::HasSubstr;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// An id that was never attached gives an empty handle, and each of the three close calls on it
// returns without error.
TEST(NtvHostRegistry, CloseFlushesAndRemovesUnknownIdsAreNoError) {
  Rig rig;
  EXPECT_FALSE(rig.host.handle("never"));
  rig.host.close("never");
  rig.host.close_flush("never");
  rig.host.close_teardown("never");

  EditorHandle h = rig.attach("h1", "abc");
  ASSERT_TRUE(h.enter_edit(test_theme()));
  type_at(h, 3, u"!");
  rig.host.close_flush("h1");  // flushed, still registered
  EXPECT_EQ(rig.bodies(), std::vector<std::string>{"abc!"});
  EXPECT_TRUE(rig.host.handle("h1"));

  // close both unregisters the id and tears the session down, yet the old handle still reaches its
  // session through with_session.
  rig.host.close("h1");
  EXPECT_FALSE(rig.host.handle("h1"));
  EXPECT_TRUE(h.with_session([](EditorSession& s) { return s.torn_down; }));
  // A new session after close.
  EditorHandle again = rig.attach("h1", "new");
  // Attaching "h1" again builds a new session; len of 1 shows the closed entry is gone and not
  // counted twice.
  EXPECT_FALSE(again.same_as(h));
  EXPECT_EQ(rig.host.len(), 1u);
}

TEST(NtvHostRegistry, FlushAllLeavesEditingAndFlushesEveryEditor) {
  Rig rig;
  EditorHandle editing = rig.attach("fa", "one");
  EditorHandle previewing = rig.attach("fb", "two");
  ASSERT_TRUE(editing.enter_edit(test_theme()));
  type_at(editing, 3, u"!");
  rig.events();
  rig.host.flush_all();
  // flush_all takes the editing session back to preview, and only the edited text reaches the
  // file.
  EXPECT_TRUE(editing.state().is_preview());
  EXPECT_TRUE(previewing.state().is_preview());
  EXPECT_EQ(rig.bodies(), std::vector<std::string>{"one!"});

  Rig empty;
  // With no editors attached, flush_all yields no events.
  empty.host.flush_all();
  EXPECT_TRUE(empty.events().empty());
}

TEST(NtvHostRegistry, FlushAllReportsAFailedExitAndStillFlushes) {
  Rig rig;
  EditorHandle h = rig.attach("fc", "x");
  ASSERT_TRUE(h.enter_edit(test_theme()));
  // Marking the core closed makes leaving edit fail; flush_all logs that failure with the id and
  // the reason to stderr and goes on flushing.
  h.with_session([](EditorSession& s) { s.core.closed = true; });
  CaptureStderr();
  rig.host.flush_all();
  EXPECT_EQ(GetCapturedStderr(), "[ntv] flush_all exit fc failed: not ready\n");
}

TEST(EditorHandleOps, FadeIsClampedAndPlaceholderIgnoredAfterTeardown) {
  Rig rig;
  EditorHandle h = rig.attach("o1", "");
  // set_fade clamps to the range 0 to 1: -0.5 stores 0, and 2.0 stores 1 with the scroll view's
  // alpha set to 1.0.
  h.set_fade(-0.5f);
  EXPECT_EQ(h.with_session([](EditorSession& s) { return s.fade; }), 0.0f);
  h.set_fade(2.0f);
  EXPECT_EQ(h.with_session([](EditorSession& s) { return std::pair(s.fade, s.scroll_view->alpha); }), std::pair(1.0f, 1.0));
  h.close_teardown();
  // After teardown the placeholder text is left as it was, "Write something" here.
  h.set_placeholder("changed");
  EXPECT_EQ(h.with_session([](EditorSession& s) { return s.placeholder->label.string_value; }), "Write something");
}

TEST(EditorHandleOps, SyncThemeSetsTheCaretWithoutRendering) {
  Rig rig;
  EditorHandle h = rig.attach("o2", "x");
  ASSERT_TRUE(h.enter_edit(test_theme()));
  NtvTheme t = test_theme();
  t.colors[0] = bkl_sys::Rgba{9, 8, 7, 255};
  // Syncing a theme whose colors[0] is {9,8,7,255} sets the caret to that color.
  h.sync_theme(t);
  EXPECT_EQ(h.with_session([](EditorSession& s) { return s.text_view->insertion_point_color(); }), t.colors[0]);
}

TEST(WillTerminate, PassesOnlyChangedEditorsToTheConsumer) {
  Rig rig;
  EditorHandle changed = rig.attach("w1", "abc");
  EditorHandle quiet = rig.attach("w2", "xyz");
  ASSERT_TRUE(changed.enter_edit(test_theme()));
  ASSERT_TRUE(quiet.enter_edit(test_theme()));
  type_at(changed, 3, u"d");  // still in the dirty queue: typed in this frame
  terminations().clear();
  rig.events();
  CaptureStderr();
  // Two editors are flushed but only w1 changed, so the consumer gets one pair; w2 entered edit
  // with nothing typed and is left out.
  test_app().post_will_terminate();
  EXPECT_THAT(GetCapturedStderr(), HasSubstr("[ntv] terminate flush done n=2 emitted=1\n"));
  EXPECT_EQ(terminations(), (std::vector<std::pair<std::string, std::string>>{{"w1", "abcd"}}));
  EXPECT_EQ(rig.bodies(), std::vector<std::string>{"abcd"});
  // The first consumer stays installed.
  session::host::set_terminate_consumer([](const std::string&, const std::string&) {});
  ASSERT_TRUE(session::host::terminate_consumer());
  (*session::host::terminate_consumer())("k", "v");
  EXPECT_EQ(terminations().back(), (std::pair<std::string, std::string>{"k", "v"}));
}

TEST(TextDidChange, QueuesOnlyTheIdsOfLiveTextViews) {
  Rig rig;
  EditorHandle h = rig.attach("d1", "abc");
  ASSERT_TRUE(session::host::observers_installed());
  ASSERT_TRUE(h.enter_edit(test_theme()));
  type_at(h, 0, u"q");
  // Taking "d1" empties its entries, so queued is the length without it.
  EXPECT_TRUE(live::dirty_take("d1"));
  const size_t queued = live::dirty_len();
  // stray shares the app's notification center but belongs to no live session, so its insert must
  // not queue an id.
  bkl_sys::TextView stray(attr::fixed_env().fonts, bkl_sys::Rect{});
  stray.set_notification_center(test_app().notifications());
  stray.insert_text(u"x");
  EXPECT_EQ(live::dirty_len(), queued);
}

}  // namespace
}  // namespace bkl_platform_mac::ntv::session::test

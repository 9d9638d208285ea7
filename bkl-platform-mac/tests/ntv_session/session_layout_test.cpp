// Attach, placement and height reports, the toolbar fade, covering, the placeholder, clicks and
// teardown, in a headless window.
#include <gtest/gtest.h>

#include <thread>

#include "bkl_platform_mac/ntv/session/observers.hpp"
#include "bkl_sys/text/notification_center.hpp"
#include "session_rig.hpp"

namespace bkl_platform_mac::ntv::session::test {
namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

std::vector<float> heights(std::vector<NtvEvent> evs) {
  std::vector<float> out;
  for (const auto& e : evs) {
    if (auto* h = e.as<NtvEvent::HeightChanged>()) out.push_back(h->height);
  }
  return out;
}

double text_height(const EditorHandle& h) {
  return h.with_session([](EditorSession& s) { return *s.measure_text_h(); });
}

TEST(SessionAttach, StartsInPreviewAndPrintsItsLines) {
  Rig rig;
  CaptureStderr();
  EditorHandle h = rig.attach("a1", "# T\n\nbody");
  std::string said = GetCapturedStderr();
  // The first editor of the process also installs the text observers, and says so once.
  const std::string observer = "[ntv] didChange observer installed (edge-driven dirty armed)\n";
  if (auto at = said.find(observer); at != std::string::npos) said.erase(at, observer.size());
  EXPECT_EQ(said, "[ntv] attach enter a1\n[ntv] tb built a1 ok=true\n[ntv] md a1 blocks 3\n");
  EXPECT_TRUE(h.state().is_preview());
  EXPECT_FALSE(h.with_session([](EditorSession& s) { return s.text_view->is_editable(); }));
  // No width yet: nothing to measure with, so no height is reported.
  EXPECT_TRUE(heights(rig.events()).empty());
  EXPECT_EQ(live::live_lookup("a1"), h.cell());
  // A live id gets its own editor back; the new text passed in is not used.
  auto same = rig.host.attach(rig.window("a1"), "a1", "other", test_theme(), rig.channel.first, nullptr, "");
  ASSERT_TRUE(same);
  EXPECT_TRUE(same->same_as(h));
  EXPECT_EQ(text_of(h), "T\n\nbody");
}

TEST(SessionAttach, FailsOffTheMainThreadAndWithoutAContentView) {
  Rig rig;
  std::expected<EditorHandle, std::string> off_main;
  std::thread([&] {
    off_main = rig.host.attach(rig.window("a3"), "a3", "x", test_theme(), rig.channel.first, nullptr, "");
  }).join();
  EXPECT_EQ(off_main, (std::expected<EditorHandle, std::string>(std::unexpected(std::string("not on main thread")))));
  auto w = rig.window("a2");
  w->content_view = nullptr;
  auto r = rig.host.attach(w, "a2", "x", test_theme(), rig.channel.first, nullptr, "");
  EXPECT_EQ(r, (std::expected<EditorHandle, std::string>(std::unexpected(std::string("contentView missing")))));
  EXPECT_FALSE(rig.host.handle("a2"));
}

TEST(SessionBounds, PlacesAtTheBackingScaleAndReportsTheHeight) {
  for (double scale : {1.0, 2.0}) {
    Rig rig;
    EditorHandle h = rig.attach("b1", "one\n\ntwo", scale);
    CaptureStderr();
    ASSERT_TRUE(h.set_bounds_px(0, 0, 600, 400));
    EXPECT_EQ(GetCapturedStderr(), "[ntv] bounds1 0,0 600x400\n");
    const auto frame = h.with_session([](EditorSession& s) { return s.frame_rect; });
    EXPECT_EQ(frame, (bkl_sys::Rect{0, 0, 600 / scale, 400 / scale}));
    const double band = 600 / scale >= 377 ? 33 : 65;
    EXPECT_EQ(heights(rig.events()), std::vector<float>{float(text_height(h) + 32 + band)}) << scale;
    // The same rectangle again changes nothing and reports nothing.
    ASSERT_TRUE(h.set_bounds_px(0, 0, 600, 400));
    EXPECT_TRUE(heights(rig.events()).empty());
  }
}

// One toolbar row only once all its buttons fit: just below that width the band has two rows
// and the reported height grows with it.
TEST(SessionBounds, NarrowEditorsUseTwoToolbarRows) {
  struct Row {
    int32_t width;
    bool two_rows;
    double band;
  };
  for (const Row& r : {Row{376, true, 65}, Row{377, false, 33}, Row{369, true, 65}}) {
    Rig rig;
    EditorHandle h = rig.attach("n1", "text");
    ASSERT_TRUE(h.set_bounds_px(0, 0, r.width, 300));
    EXPECT_EQ(h.with_session([](EditorSession& s) { return s.tb_rows; }), r.two_rows) << r.width;
    EXPECT_EQ(heights(rig.events()), std::vector<float>{float(text_height(h) + 32 + r.band)}) << r.width;
    EXPECT_EQ(h.with_session([](EditorSession& s) { return s.scroll_view->frame.y; }), r.band);
  }
}

TEST(SessionBounds, EmptyHidesAndCoveredIgnores) {
  Rig rig;
  EditorHandle h = rig.attach("b2", "x");
  ASSERT_TRUE(h.set_bounds_px(0, 0, 400, 300));
  ASSERT_TRUE(h.set_bounds_px(0, 0, 0, 300));
  EXPECT_TRUE(h.with_session([](EditorSession& s) { return s.scroll_view->hidden; }));
  ASSERT_TRUE(h.set_bounds_px(0, 0, 400, 300));
  EXPECT_FALSE(h.with_session([](EditorSession& s) { return s.scroll_view->hidden; }));

  h.set_covered(true);
  rig.events();
  ASSERT_TRUE(h.set_bounds_px(0, 0, 500, 300));
  EXPECT_EQ(h.with_session([](EditorSession& s) { return s.frame_rect.width; }), 400);
  EXPECT_TRUE(heights(rig.events()).empty());
  h.set_covered(false);
  ASSERT_TRUE(h.set_bounds_px(0, 0, 500, 300));
  EXPECT_EQ(h.with_session([](EditorSession& s) { return s.frame_rect.width; }), 500);
}

TEST(SessionModes, ToolbarFadesInAndOutOrAtOnceUnderReducedMotion) {
  for (bool reduced : {false, true}) {
    Rig rig;
    rig.reduced = reduced;
    EditorHandle h = rig.attach("f1", "x");
    ASSERT_TRUE(h.enter_edit(test_theme()));
    ASSERT_TRUE(h.enter_edit(test_theme()));  // again: a second focus event, no second fade
    auto focus_events = [&] {
      size_t n = 0;
      for (const auto& e : rig.events()) n += e.as<NtvEvent::FocusChanged>() != nullptr;
      return n;
    };
    EXPECT_EQ(focus_events(), 2u);
    h.pump();
    const double first = h.with_session([](EditorSession& s) { return s.tb_alpha; });
    EXPECT_EQ(first, reduced ? 1.0 : 0.0);
    rig.advance_ms(110);
    h.pump();
    EXPECT_DOUBLE_EQ(h.with_session([](EditorSession& s) { return s.tb_alpha; }), reduced ? 1.0 : 0.5);
    rig.advance_ms(110);
    h.pump();
    EXPECT_EQ(h.with_session([](EditorSession& s) { return s.tb_alpha; }), 1.0);
    ASSERT_TRUE(h.exit_edit_and_flush(test_theme()));
    h.pump();
    EXPECT_EQ(h.with_session([](EditorSession& s) { return s.tb_alpha; }), reduced ? 0.0 : 1.0);
  }
}

TEST(SessionModes, SetMdWhileEditingIsRefusedButKeepsTheTheme) {
  Rig rig;
  EditorHandle h = rig.attach("s1", "old");
  ASSERT_TRUE(h.enter_edit(test_theme()));
  NtvTheme dark = test_theme();
  dark.colors[0] = bkl_sys::Rgba{1, 2, 3, 255};
  EXPECT_EQ(h.set_md("new", dark), EditorStatus(std::unexpected(EditorError::not_editing())));
  EXPECT_EQ(text_of(h), "old");
  EXPECT_EQ(h.with_session([](EditorSession& s) { return s.theme; }), dark);
  ASSERT_TRUE(h.exit_edit_and_flush(dark));
  ASSERT_TRUE(h.set_md("new", dark));
  EXPECT_EQ(text_of(h), "new");
  EXPECT_TRUE(rig.bodies().empty());
}

TEST(SessionPlaceholder, ShownForAnEmptyNoteUntilTypedOrCovered) {
  Rig rig;
  EditorHandle h = rig.attach("e1", "");
  auto shown = [&] { return h.with_session([](EditorSession& s) { return !s.placeholder->hidden; }); };
  h.pump();
  EXPECT_TRUE(shown());
  ASSERT_TRUE(h.enter_edit(test_theme()));
  h.pump();
  EXPECT_TRUE(shown());
  h.set_covered(true);
  EXPECT_FALSE(shown());
  h.set_covered(false);
  EXPECT_TRUE(shown());
  type_at(h, 0, u"a");
  h.pump();
  EXPECT_FALSE(shown());
  h.set_placeholder("Other");
  EXPECT_EQ(h.with_session([](EditorSession& s) { return s.placeholder->label.string_value; }), "Other");
}

TEST(SessionClicks, OnlyTheVisiblePartOfTheTextTakesClicks) {
  Rig rig;
  std::string md;
  for (int i = 0; i < 60; ++i) md += "line\n\n";
  EditorHandle h = rig.attach("k1", md);
  ASSERT_TRUE(h.set_bounds_px(0, 0, 400, 300));
  h.with_session([](EditorSession& s) { bkl_sys::scroll_by(*s.scroll_view, bkl_sys::Point{0, -200}); });
  // The title row above the editor lies inside the scrolled text view's bounds, yet is no text.
  // (x, y) from the content view's top left, as the sticker lays it out.
  auto at = [&](double x, double y) {
    return h.with_session([&](EditorSession& s) {
      return s.text_click_point(bkl_sys::convert_to_window(*s.window->content_view, bkl_sys::Point{x, y}));
    });
  };
  const double band = 33;
  EXPECT_FALSE(at(50, band - 5));
  auto inside = at(50, band + 10);
  ASSERT_TRUE(inside);
  EXPECT_DOUBLE_EQ(inside->y, 200 + 10);
  h.set_covered(true);
  EXPECT_FALSE(at(50, band + 10));
}

TEST(SessionTeardown, LeavesTheWindowAndTheRegistriesAndSendsNothing) {
  Rig rig;
  auto w = rig.window("t1");
  auto made = rig.host.attach(w, "t1", "abc", test_theme(), rig.channel.first, nullptr, "");
  ASSERT_TRUE(made);
  EditorHandle h = *made;
  ASSERT_TRUE(h.enter_edit(test_theme()));
  type_at(h, 3, u"d");
  const size_t views = w->content_view->subviews.size();
  rig.host.close_teardown("t1");
  EXPECT_LT(w->content_view->subviews.size(), views);
  EXPECT_FALSE(live::live_lookup("t1"));
  EXPECT_EQ(h.set_bounds_px(0, 0, 10, 10), EditorStatus(std::unexpected(EditorError::not_ready())));
  rig.events();
  // Focus leaving the window after teardown reaches no session; dropping the last handle sends
  // no body for the unflushed text either.
  test_app().make_key_and_order_front(*w);
  test_app().resign_key(*w);
  test_app().notifications().drain_queued();
  h = EditorHandle{};
  EXPECT_TRUE(rig.events().empty());
}

TEST(SessionFocus, ResignKeyLeavesEditingAndFlushes) {
  Rig rig;
  auto w = rig.window("r1");
  auto made = rig.host.attach(w, "r1", "abc", test_theme(), rig.channel.first, nullptr, "");
  ASSERT_TRUE(made);
  EditorHandle h = *made;
  test_app().make_key_and_order_front(*w);
  test_app().notifications().drain_queued();
  ASSERT_TRUE(h.enter_edit(test_theme()));
  type_at(h, 0, u"z");
  CaptureStderr();
  test_app().resign_key(*w);
  test_app().notifications().drain_queued();
  EXPECT_THAT(GetCapturedStderr(), testing::HasSubstr("[ntv] resignKey exit r1 t="));
  EXPECT_TRUE(h.state().is_preview());
  EXPECT_EQ(rig.bodies(), std::vector<std::string>{"zabc"});
  // Previewing: nothing happens.
  test_app().make_key_and_order_front(*w);
  test_app().resign_key(*w);
  test_app().notifications().drain_queued();
  EXPECT_TRUE(rig.bodies().empty());
}

// The keyboard leaves a sticker being edited (one of our own windows opened from it) and comes
// back: editing goes on with the caret or selection where it was, and what is typed lands there.
// A click in the window meanwhile says where to go on, so nothing is taken up again then; nor
// after the session is gone.
TEST(SessionFocus, TheKeyboardsReturnTakesEditingUpWhereItWas) {
  Rig rig;
  EditorHandle h = rig.attach("k1", "milk");
  const bkl_sys::WindowPtr w = rig.windows.back();
  auto away_and_back = [&] {
    test_app().make_key_and_order_front(*w);
    test_app().notifications().drain_queued();
    test_app().resign_key(*w);
    test_app().notifications().drain_queued();
    EXPECT_TRUE(h.state().is_preview());
    test_app().make_key_and_order_front(*w);
    test_app().notifications().drain_queued();
  };
  auto select = [&](size_t at, size_t len) {
    h.with_session([&](EditorSession& s) { s.text_view->set_selected_range(bkl_sys::Range{at, len}); });
  };
  auto selected = [&] { return h.with_session([](EditorSession& s) { return s.text_view->selected_range(); }); };

  test_app().make_key_and_order_front(*w);
  test_app().notifications().drain_queued();
  ASSERT_TRUE(h.enter_edit(test_theme()));
  type_at(h, 4, u"eggs");
  select(8, 0);
  CaptureStderr();
  away_and_back();
  EXPECT_THAT(GetCapturedStderr(), testing::HasSubstr("[ntv] becomeKey resume k1 at=8"));
  ASSERT_TRUE(h.state().is_editing());
  EXPECT_EQ(selected(), (bkl_sys::Range{8, 0}));
  // What left with the keyboard was flushed; what comes after it goes on at the caret.
  EXPECT_EQ(rig.bodies(), std::vector<std::string>{"milkeggs"});
  h.with_session([](EditorSession& s) { s.insert_plain(u"w"); });
  EXPECT_EQ(text_of(h), "milkeggsw");

  // A selection comes back whole.
  select(0, 4);
  away_and_back();
  ASSERT_TRUE(h.state().is_editing());
  EXPECT_EQ(selected(), (bkl_sys::Range{0, 4}));

  // A click in the window while it was away: it stays out of editing.
  test_app().resign_key(*w);
  test_app().notifications().drain_queued();
  host::forget_resume("k1");
  test_app().make_key_and_order_front(*w);
  test_app().notifications().drain_queued();
  EXPECT_TRUE(h.state().is_preview());

  // Not editing when it lost the keyboard: nothing to take up.
  test_app().resign_key(*w);
  test_app().make_key_and_order_front(*w);
  test_app().notifications().drain_queued();
  EXPECT_TRUE(h.state().is_preview());

  // Gone while away: its return reaches no session.
  ASSERT_TRUE(h.enter_edit(test_theme()));
  test_app().resign_key(*w);
  test_app().notifications().drain_queued();
  rig.host.close_teardown("k1");
  test_app().make_key_and_order_front(*w);
  test_app().notifications().drain_queued();
  EXPECT_TRUE(h.state().is_preview());
}

}  // namespace
}  // namespace bkl_platform_mac::ntv::session::test

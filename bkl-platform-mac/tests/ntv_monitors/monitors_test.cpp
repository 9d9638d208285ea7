// The click, hover and key monitors on an editor in a headless sticker window.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "bkl_platform_mac/ntv/session/live.hpp"
#include "bkl_platform_mac/ntv/toolbar.hpp"
#include "monitors_rig.hpp"

namespace bkl_platform_mac::ntv::monitors::test {
namespace {

using bkl_sys::EventType;
using testing::HasSubstr;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;
namespace kc = bkl_sys::keycode;

constexpr uint64_t CMD = bkl_sys::MOD_COMMAND;
constexpr uint64_t SHIFT = bkl_sys::MOD_SHIFT;

std::vector<uint64_t> flips(std::vector<NtvEvent> evs) {
  std::vector<uint64_t> out;
  for (const auto& e : evs) {
    if (auto* f = e.as<NtvEvent::CheckFlipped>()) out.push_back(f->index);
  }
  return out;
}

std::optional<bkl_sys::Rgba> button_background(const Placed& p, std::string_view id) {
  return p.h.with_session([&](EditorSession& s) { return bkl_sys::find_by_identifier(*s.toolbar, id)->layer_background; });
}

TEST(MonitorTitles, OnlyStickerTitlesGiveAnId) {
  EXPECT_EQ(title_id("bkl-sticky-n1"), "n1");
  EXPECT_EQ(title_id("bkl-sticky-"), "");  // not longer than 10 bytes with an id
  EXPECT_EQ(title_id("bkl-stickyX"), "");
  EXPECT_EQ(title_id("bkl-board"), "");
}

TEST(ClickMonitor, RightClickIsSwallowedAndStampedEvenWithoutAnEditor) {
  auto w = bkl_sys::make_window("bkl-sticky-bare", bkl_sys::Rect{0, 0, 200, 200});
  (void)take_native_interact("bare");
  const auto right = bkl_sys::Event::mouse_event(EventType::RightMouseDown, {50, 50}, 0, w.get(), 1);
  EXPECT_FALSE(click_monitor_body(test_app(), right));
  EXPECT_TRUE(take_native_interact("bare"));
  EXPECT_FALSE(take_native_interact("bare"));  // taken once
  // A left click without an editor passes, stamped too.
  const auto left = bkl_sys::Event::mouse_event(EventType::LeftMouseDown, {50, 50}, 0, w.get(), 1);
  EXPECT_TRUE(click_monitor_body(test_app(), left));
  EXPECT_TRUE(take_native_interact("bare"));

  auto other = bkl_sys::make_window("bkl-board", bkl_sys::Rect{0, 0, 200, 200});
  const auto board_right = bkl_sys::Event::mouse_event(EventType::RightMouseDown, {50, 50}, 0, other.get(), 1);
  EXPECT_TRUE(click_monitor_body(test_app(), board_right));
}

TEST(ClickMonitor, ToolbarClicksRunTheirCommandAndGapsRunNothing) {
  Rig rig;
  Placed p(rig, "tb1", "hello");
  p.edit();
  p.select(0, 5);
  const bkl_sys::Point bold = p.button_point("bold");
  // Just right of the strip's leading inset, left of the first button.
  const bkl_sys::Point gap{2, bold.y};
  CaptureStderr();
  EXPECT_TRUE(p.click(gap));
  EXPECT_EQ(GetCapturedStderr(), "");
  EXPECT_EQ(p.md(), "hello");

  CaptureStderr();
  EXPECT_TRUE(p.click(bold));
  EXPECT_THAT(GetCapturedStderr(), HasSubstr("[ntv] tb click tb1 cmd=bold\n"));
  EXPECT_EQ(p.md(), "**hello**");
  EXPECT_EQ(button_background(p, "bold"), test_theme()[4]);  // pressed
  EXPECT_EQ(ctx_snapshot("tb1")->pressed, "bold");

  // Released over the button: hovered look; moved away: normal.
  (void)hover_monitor_body(test_app(), p.mouse(EventType::MouseMoved, bold));
  (void)hover_monitor_body(test_app(), p.mouse(EventType::LeftMouseUp, bold));
  EXPECT_EQ(button_background(p, "bold"), test_theme()[9]);
  EXPECT_FALSE(ctx_snapshot("tb1")->pressed);
  (void)hover_monitor_body(test_app(), p.mouse(EventType::MouseMoved, p.button_point("italic")));
  EXPECT_EQ(button_background(p, "bold"), std::nullopt);
  EXPECT_EQ(button_background(p, "italic"), test_theme()[9]);
  (void)hover_monitor_body(test_app(), p.mouse(EventType::MouseExited, {}));
  EXPECT_EQ(button_background(p, "italic"), std::nullopt);
  EXPECT_FALSE(ctx_snapshot("tb1")->hovered);
}

// The hover and click monitors hold the context list while they take a session's lock, so no
// session call may wait for the list while holding its own lock. With the list held elsewhere
// (as a monitor would), each call below must get its work on the session done and leave the
// session's lock free while it waits; one thread stands in for the sticker's frame.
TEST(MonitorLocks, SessionCallsNeverWaitForTheContextListUnderTheSessionLock) {
  struct Call {
    const char* name;
    std::function<void(const EditorHandle&)> run;
    std::function<bool(EditorSession&)> done;  // read under the session's lock
  };
  const std::vector<Call> calls = {
      {"pump", [](const EditorHandle& h) { h.pump(); }, [](EditorSession& s) { return s.settle < 3; }},
      {"close_teardown", [](const EditorHandle& h) { h.close_teardown(); }, [](EditorSession& s) { return s.torn_down; }},
      {"close", [](const EditorHandle& h) { h.close(); }, [](EditorSession& s) { return s.torn_down; }},
  };
  for (const Call& c : calls) {
    SCOPED_TRACE(c.name);
    Rig rig;
    Placed p(rig, "lk", "hello");
    p.edit();
    // Pumps left to settle the height: each pump takes one.
    p.h.with_session([](EditorSession& s) { s.settle = 3; });
    std::unique_lock list(click_ctxs().mu);
    std::thread frame([&] { c.run(p.h); });
    // A far-off guard ends the wait where the two would deadlock.
    bool free = false;
    const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!free && std::chrono::steady_clock::now() < guard) {
      std::unique_lock s(p.h.cell()->mu, std::try_to_lock);
      free = s.owns_lock() && c.done(p.h.cell()->session);
      if (!free) {
        s = {};
        std::this_thread::yield();
      }
    }
    list.unlock();
    frame.join();
    EXPECT_TRUE(free);
    // The live registry is per thread (the main thread's in the program): a teardown on the
    // stand-in thread left this thread's entry behind.
    session::live::live_unregister("lk");
  }
}

TEST(ClickMonitor, HoverKeepsThePressedLookOfAButtonStillHeld) {
  Rig rig;
  Placed p(rig, "tb2", "hello");
  p.edit();
  const bkl_sys::Point undo = p.button_point("undo");
  EXPECT_TRUE(p.click(undo));
  (void)hover_monitor_body(test_app(), p.mouse(EventType::MouseMoved, p.button_point("redo")));
  EXPECT_EQ(button_background(p, "undo"), test_theme()[4]);
  (void)hover_monitor_body(test_app(), p.mouse(EventType::MouseMoved, undo));
  EXPECT_EQ(button_background(p, "undo"), test_theme()[4]);
  (void)hover_monitor_body(test_app(), p.mouse(EventType::LeftMouseUp, undo));
  EXPECT_EQ(button_background(p, "undo"), test_theme()[9]);
}

TEST(TaskBoxHit, SlopOfThreePointsOnEverySide) {
  const std::vector<bkl_sys::Rect> rects{{0, 0, 0, 10}, {10, 20, 12, 14}};
  struct Row {
    bkl_sys::Point p;
    std::optional<size_t> hit;
  };
  const Row rows[] = {
      {{16, 27}, 1},   {{7, 27}, 1},    {{25, 27}, 1},   {{16, 17}, 1},   {{16, 37}, 1},  // 3 points out
      {{6, 27}, std::nullopt},  {{26, 27}, std::nullopt},  {{16, 16}, std::nullopt},  {{16, 38}, std::nullopt},
      {{1, 5}, std::nullopt},  // a box without width never hits
  };
  for (const auto& r : rows) EXPECT_EQ(task_box_hit(rects, r.p), r.hit) << r.p.x << "," << r.p.y;
}

TEST(ClickMonitor, TaskBoxInPreviewSendsItsIndexAndDoesNotEnterEditing) {
  Rig rig;
  Placed p(rig, "ck1", "intro\n- [ ] a\n- [ ] b");
  (void)rig.events();
  const bkl_sys::Rect box = p.char_rect(9);  // the second task box
  // 3 points right of the glyph rectangle still hits it.
  CaptureStderr();
  EXPECT_FALSE(p.click(bkl_sys::Point{box.max_x() + 3, box.y + box.height / 2}));
  EXPECT_THAT(GetCapturedStderr(), HasSubstr("[ntv] check flip ck1 k=1\n"));
  EXPECT_EQ(flips(rig.events()), std::vector<uint64_t>{1});
  EXPECT_TRUE(p.h.state().is_preview());
}

TEST(ClickMonitor, TaskBoxWhileEditingFlipsInPlace) {
  Rig rig;
  Placed p(rig, "ck2", "- [ ] a\n- [ ] b");
  p.edit();
  (void)rig.events();
  EXPECT_FALSE(p.click(p.char_point(3)));
  // The box ticks when the button comes up without a selection made.
  EXPECT_EQ(p.md(), "- [ ] a\n- [ ] b");
  EXPECT_EQ(hover_monitor_body(test_app(), p.mouse(EventType::LeftMouseUp, p.char_point(3))).has_value(), true);
  EXPECT_EQ(p.md(), "- [ ] a\n- [x] b");
  const auto evs = rig.events();
  EXPECT_TRUE(flips(evs).empty());
  // The flip reaches the application at once, as a body change.
  bool sent = false;
  for (const auto& e : evs) {
    if (auto* b = e.as<NtvEvent::BodyChanged>()) sent = sent || b->markdown == "- [ ] a\n- [x] b";
  }
  EXPECT_TRUE(sent);
}

TEST(ClickMonitor, PlainSingleClickInPreviewEntersEditingAndPlacesTheCaret) {
  Rig rig;
  Placed p(rig, "pv1", "hello world");
  for (const auto& [clicks, flags] : std::vector<std::pair<int, uint64_t>>{{2, 0}, {1, SHIFT}, {1, CMD}}) {
    EXPECT_FALSE(p.click(p.char_point(3), clicks, flags));
    EXPECT_TRUE(p.h.state().is_preview()) << clicks << " " << flags;
  }
  // Through the application: the monitor enters editing and the text view still takes the click.
  test_app().send_event(p.mouse(EventType::LeftMouseDown, p.char_point(7)));
  EXPECT_TRUE(p.h.state().is_editing());
  EXPECT_EQ(p.window->first_responder, p.h.with_session([](EditorSession& s) { return s.text_view->view().get(); }));
  const bkl_sys::Range sel = p.selection();
  EXPECT_EQ(sel.length, 0u);
  EXPECT_TRUE(sel.location == 7 || sel.location == 8) << sel.location;
}

TEST(ClickMonitor, ClickInsideTheSelectionCollapsesItOutsidePasses) {
  Rig rig;
  Placed p(rig, "sel1", "hello world");
  p.edit();
  p.select(0, 5);
  EXPECT_TRUE(p.click(p.char_point(2)));
  EXPECT_EQ(p.selection(), (bkl_sys::Range{2, 0}));
  p.select(0, 5);
  EXPECT_FALSE(p.click(p.char_point(8)));
  EXPECT_EQ(p.selection(), (bkl_sys::Range{0, 5}));  // the text view moves it, not the monitor
}

TEST(ClickMonitor, ClickAboveTheTextLeavesEditing) {
  Rig rig;
  Placed p(rig, "ab1", "hello");
  p.edit();
  EXPECT_FALSE(p.click(bkl_sys::Point{100, 300 - TITLE_ROW / 2.0}));
  EXPECT_TRUE(p.h.state().is_preview());
}

TEST(ClickMonitor, CoveredEditorPassesClicks) {
  Rig rig;
  Placed p(rig, "cv1", "- [ ] a");
  const bkl_sys::Point box = p.char_point(0);
  p.h.set_covered(true);
  CaptureStderr();
  EXPECT_FALSE(p.click(box));
  EXPECT_EQ(GetCapturedStderr(), "[ntv] cover gate click cv1\n");
  EXPECT_TRUE(flips(rig.events()).empty());
}

TEST(KeyClassification, RowsAndTheirModifiers) {
  struct Row {
    uint16_t code;
    uint64_t flags;
    KeyAction action;
  };
  const uint64_t CTRL = bkl_sys::MOD_CONTROL, OPT = bkl_sys::MOD_OPTION, FN = bkl_sys::MOD_FUNCTION;
  const Row rows[] = {
      {kc::V, CMD, KeyAction::Paste},          {kc::V, CMD | SHIFT, KeyAction::Paste},
      {kc::V, 0, KeyAction::None},             {kc::TAB, 0, KeyAction::Tab},
      {kc::TAB, SHIFT, KeyAction::None},       {kc::B, CMD, KeyAction::Bold},
      {kc::B, CMD | SHIFT, KeyAction::None},   {kc::B, CMD | CTRL, KeyAction::Bold},
      {kc::I, CMD | OPT, KeyAction::Italic},   {kc::U, CMD, KeyAction::Underline},
      {kc::Z, CMD, KeyAction::Undo},           {kc::Z, CMD | SHIFT, KeyAction::Redo},
      {kc::Y, CMD, KeyAction::Redo},           {kc::A, CMD, KeyAction::SelectAll},
      {kc::C, CMD, KeyAction::Copy},           {kc::X, CMD, KeyAction::Cut},
      {kc::C, CMD | SHIFT, KeyAction::None},   {kc::DELETE, 0, KeyAction::Backspace},
      {kc::DELETE, OPT, KeyAction::None},      {kc::LEFT, FN | bkl_sys::MOD_NUMERIC_PAD, KeyAction::ArrowLeft},
      {kc::RIGHT, FN, KeyAction::ArrowRight},  {kc::RIGHT, SHIFT | FN, KeyAction::None},
      {kc::FORWARD_DELETE, FN, KeyAction::ForwardDelete}, {kc::FORWARD_DELETE, SHIFT, KeyAction::None},
      {kc::ESCAPE, 0, KeyAction::Escape},      {kc::ESCAPE, FN, KeyAction::None},
      {kc::ESCAPE, bkl_sys::MOD_CAPS_LOCK, KeyAction::Escape},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(classify_key(r.code, r.flags), r.action) << r.code << " " << std::hex << r.flags;
  }
}

TEST(KeyMonitor, ShortcutsWaitForTheToolbarEscapeWorksAtOnce) {
  Rig rig;
  Placed p(rig, "k1", "hello");
  ASSERT_TRUE(p.h.enter_edit(test_theme()));
  p.select(0, 5);
  // The toolbar has not begun to fade in: the shortcut belongs to the text view.
  EXPECT_FALSE(p.key_swallowed(kc::B, CMD));
  EXPECT_EQ(p.md(), "hello");
  rig.advance_ms(100);
  p.h.pump();
  CaptureStderr();
  EXPECT_TRUE(p.key_swallowed(kc::B, CMD));
  EXPECT_EQ(GetCapturedStderr(), "[ntv] tb bold k1\n[ntv] key k1 tb=bold kc=11\n");
  EXPECT_EQ(p.md(), "**hello**");
  EXPECT_FALSE(p.key_swallowed(kc::B, CMD | SHIFT));

  ASSERT_TRUE(p.h.exit_edit_and_flush(test_theme()));
  ASSERT_TRUE(p.h.enter_edit(test_theme()));
  CaptureStderr();
  EXPECT_TRUE(p.key_swallowed(kc::ESCAPE));
  EXPECT_THAT(GetCapturedStderr(), HasSubstr("[ntv] esc exit k1\n"));
  EXPECT_TRUE(p.h.state().is_preview());
  // In preview Escape passes.
  EXPECT_FALSE(p.key_swallowed(kc::ESCAPE));
  EXPECT_TRUE(take_native_interact("k1"));
}

// The text view's own commands work from the first moment of editing, before the toolbar fades
// in: a quick Ctrl+A, typing and Ctrl+Z right after the click are neither dropped nor left to a
// path that would paste text without images.
TEST(KeyMonitor, SelectAllUndoAndRedoWorkBeforeTheToolbarShows) {
  Rig rig;
  Placed p(rig, "k0", "hello");
  ASSERT_TRUE(p.h.enter_edit(test_theme()));
  CaptureStderr();
  EXPECT_TRUE(p.key_swallowed(kc::A, CMD));
  EXPECT_THAT(GetCapturedStderr(), HasSubstr("[ntv] sel cmd-a k0 loc=0 len=5"));
  p.h.with_session([](EditorSession& s) {
    s.text_view->insert_text(std::u16string_view(u"x"));
    return 0;
  });
  EXPECT_EQ(p.md(), "x");
  EXPECT_TRUE(p.key_swallowed(kc::Z, CMD));
  EXPECT_EQ(p.md(), "hello");
  EXPECT_TRUE(p.key_swallowed(kc::Z, CMD | SHIFT));
  EXPECT_EQ(p.md(), "x");
  // Formatting still waits for the toolbar.
  EXPECT_FALSE(p.key_swallowed(kc::B, CMD));
}

TEST(KeyMonitor, EscapeLeavesEditingWhenAnotherViewHasTheFocus) {
  Rig rig;
  Placed p(rig, "k2", "hello");
  p.edit();
  ASSERT_TRUE(bkl_sys::make_first_responder(*p.window, p.window->content_view.get()));
  EXPECT_FALSE(p.key_swallowed(kc::A, CMD));  // shortcuts need the text view focused
  EXPECT_TRUE(p.key_swallowed(kc::ESCAPE));
  EXPECT_TRUE(p.h.state().is_preview());
}

TEST(KeyMonitor, EditingShortcuts) {
  Rig rig;
  Placed p(rig, "k3", "ab");
  p.edit();
  p.select(1, 0);
  EXPECT_TRUE(p.key_swallowed(kc::TAB));
  EXPECT_EQ(text_of(p.h), "a  b");
  CaptureStderr();
  EXPECT_TRUE(p.key_swallowed(kc::A, CMD));
  EXPECT_EQ(GetCapturedStderr(), "[ntv] sel cmd-a k3 loc=0 len=4\n");
  CaptureStderr();
  EXPECT_TRUE(p.key_swallowed(kc::Z, CMD));
  EXPECT_EQ(GetCapturedStderr(), "[ntv] key k3 undo-path redo=false kc=6\n");
  EXPECT_EQ(text_of(p.h), "ab");
  CaptureStderr();
  EXPECT_TRUE(p.key_swallowed(kc::Z, CMD | SHIFT));
  EXPECT_EQ(GetCapturedStderr(), "[ntv] key k3 undo-path redo=true kc=6\n");
  EXPECT_EQ(text_of(p.h), "a  b");
  // Keys without a row, and arrows with nothing to skip, pass to the text view.
  EXPECT_FALSE(p.key_swallowed(kc::Q, CMD));
  p.select(1, 0);
  EXPECT_FALSE(p.key_swallowed(kc::RIGHT, bkl_sys::MOD_FUNCTION));
}

TEST(KeyMonitor, CoveredEditorPassesKeys) {
  Rig rig;
  Placed p(rig, "k4", "hello");
  p.edit();
  p.h.set_covered(true);
  CaptureStderr();
  EXPECT_FALSE(p.key_swallowed(kc::ESCAPE));
  EXPECT_EQ(GetCapturedStderr(), "[ntv] cover gate key k4\n");
  EXPECT_TRUE(p.h.state().is_editing());
}

TEST(KeyMonitor, PoisonedEditorGetsNoShortcuts) {
  Rig rig;
  Placed p(rig, "k5", "hello");
  p.edit();
  p.h.with_session([](EditorSession& s) { s.poison("test", nullptr); });
  EXPECT_FALSE(p.key_swallowed(kc::A, CMD));
  EXPECT_FALSE(p.key_swallowed(kc::ESCAPE));
}

TEST(MonitorRegistry, ContextsFollowTheEditorsLife) {
  Rig rig;
  {
    Placed p(rig, "life1", "x");
    ASSERT_TRUE(ctx_snapshot("life1"));
    const NtvTheme other = session::test::test_theme();
    p.h.sync_theme(other);
    p.h.pump();
    native_interact_stamp("life1");
    rig.host.close("life1");
  }
  EXPECT_FALSE(ctx_snapshot("life1"));
  EXPECT_FALSE(take_native_interact("life1"));
}

}  // namespace
}  // namespace bkl_platform_mac::ntv::monitors::test
